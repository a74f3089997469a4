#pragma once

#include "core/appearance/site_card.h"
#include "core/json.h"

class QHBoxLayout;

namespace community {

class PlazaActions;
class SitePageState;

// The card of one message (a plaza thread, a reply or an article comment): author with level,
// time, content with its mentions and topics, the like, reply and copy-link actions, and the
// thread's replies (newest first on the plaza, collapsed to one unless the thread is open).
class PlazaMessageCard : public core::SiteCard
{
    Q_OBJECT

public:
    struct Options
    {
        bool preview = false;
        bool reply = false;
        // On "/plaza" (not under an article).
        bool plaza = true;
    };

    PlazaMessageCard(SitePageState &page, PlazaActions &actions, const core::Json &row, Options options,
                     QWidget *parent = nullptr);

    // The three lines a collapsed reply shows, with an ellipsis when cut.
    static QString previewText(const QString &text, const QFont &font, int width);
    // What a plaza thread's card shows of the row and the page, the look (theme, language, text
    // scale) aside: two cards of one key show the same.
    static QString plazaKey(const SitePageState &page, const PlazaActions &actions, const core::Json &row);
    // Puts the headers of the card and of its replies back among the page's message anchors.
    void addAnchors();

signals:
    // The reply button: the page opens its reply editor.
    void replyRequested(const core::Json &row);

private:
    QWidget *buildHeader(const core::Json &row, QWidget *parent);
    QWidget *buildContent(const core::Json &row, QWidget *parent);
    QWidget *buildActions(const core::Json &row, QWidget *parent);
    void addReplies(class QVBoxLayout *column, const core::Json &row);
    void placeDate();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:

    SitePageState &m_page;
    PlazaActions &m_actions;
    Options m_options;
    QString m_id;
    QWidget *m_header = nullptr;
    // Under an article: the date stands beside the name on a wide card, below it on a narrow one.
    QWidget *m_date = nullptr;
    QHBoxLayout *m_dateBeside = nullptr;
    class QVBoxLayout *m_dateBelow = nullptr;
};

} // namespace community
