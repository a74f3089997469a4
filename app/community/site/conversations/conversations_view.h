#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace community {

class SitePageState;

// The first 120 UTF-16 units of a memory's text as its summary, never half of a surrogate pair.
QString memorySummary(const QString &text);
// The memory list's page count: "total" over 30, rounded up, within 1..99999.
int memoryPageCount(const core::Json &total);

// The room's data as the site keeps it ("/conversations"): the chat with the device's sync
// state, the companion's memories (searchable, paged, editable) and the diary by cursor. The
// memory search field lives as long as the view.
class ConversationsView : public QWidget
{
    Q_OBJECT

public:
    explicit ConversationsView(SitePageState &page, QWidget *parent = nullptr);

    void refresh();
    // The editor of an existing memory (its object) or of a new one; completes after it closed
    // and the page reloaded.
    QCoro::Task<void> memoryEditor(std::optional<core::Json> memory = std::nullopt);
    QCoro::Task<void> deleteMemory(core::Json memory);

private:
    void buildChat();
    void buildMemories();
    void buildDiary();

    SitePageState &m_page;
    QVBoxLayout *m_content = nullptr;
    QLineEdit *m_search = nullptr;
};

} // namespace community
