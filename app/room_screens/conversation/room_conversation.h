#pragma once

#include "core/appearance/site_palette.h"
#include "core/json.h"
#include "room_screens/base/room_selector.h"
#include "room_screens/navigation/room_openers.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace room_engine {
class RoomController;
}

namespace room_screens {

class RoomComposer;
class RoomInteraction;

// What the room page hands its conversation column.
struct RoomConversationOptions
{
    bool mobile = false;
    // The on-screen keyboard shows; the page is under 700 high (both touch layout only).
    bool keyboard = false;
    bool shortPage = false;
    RoomOpeners openers;
    // The page's room help, chat settings, website (a site path or link) and notice.
    std::function<void()> onHelp;
    std::function<void()> onSettings;
    std::function<void(const QString &path)> onWebsite;
    std::function<void(const QString &text)> onNotice;
    // Selects a tab of the page ("聊天", "日记") and leaves quiet mode, in one change.
    std::function<void(const QString &tab)> onTab;
    std::function<void(bool quiet)> onQuietMode;
    // After the conversation ended with its diary: the page shows the "日记" tab.
    std::function<void()> onDiaryWritten;
    // The room's interaction notifier: typing and scrolling; may be null.
    RoomInteraction *interaction = nullptr;
    // The transcript of the current layout, built once per layout.
    std::function<QWidget *(QWidget *parent)> transcript;
    // The regions wait for the first setLayoutFlags(): a page that lays the column out as soon as
    // it is built, after parts of its own, has them built once and after those parts.
    bool regionsOnFirstLayout = false;
};

// The conversation column of the room page, top to bottom: setup hint, main area (quick setup,
// loading, welcome or transcript), status strip with its recovery action, suggestions, image
// preview, composer and, on desktop, the footer. Each region is rebuilt only when the values it
// shows change; the composer and the transcript survive every rebuild but a layout switch.
class RoomConversation : public QWidget
{
    Q_OBJECT

public:
    RoomConversation(room_engine::RoomController &controller, RoomConversationOptions options, QWidget *parent = nullptr);
    ~RoomConversation() override;

    // New layout flags; the regions are rebuilt only when a flag changes (or are first built), the
    // transcript and the composer only when the mobile flag changes.
    void setLayoutFlags(bool mobile, bool keyboard, bool shortPage);
    void setStageReady(bool ready);

    RoomComposer *composer() const { return m_composer; }
    bool isSetupDismissed() const { return m_setupDismissed; }

    // The room actions the page triggers from its header and menus.
    QCoro::Task<void> newConversation();
    QCoro::Task<void> attach();
    // The end dialog (diary, then the conversation emptied); onDiaryWritten follows a written diary.
    void endConversation();
    void notice(const QString &text);

    // The setup condition: loaded, not in demo mode, and no model name.
    bool needsSetup() const;

protected:
    bool event(QEvent *event) override;

private:
    struct MainRecord
    {
        QString scope;
        bool loading = false;
        bool demo = false;
        QString model;
        bool empty = true;
        bool sending = false;
        QString error;
        bool draft = false;
        std::optional<core::Json> image;
        bool canSend = false;
        bool operator==(const MainRecord &) const = default;
    };
    struct FooterRecord
    {
        bool demo = false;
        QString syncStatus;
        QString account;
        bool sending = false;
        bool operator==(const FooterRecord &) const = default;
    };
    MainRecord selectMain() const;
    FooterRecord selectFooter() const;
    void rebuild();
    void rebuildFooter();
    QWidget *mainArea();
    QWidget *transcript();
    // Makes the composer of the current layout, in place of any before it.
    void placeComposer();

    room_engine::RoomController &m_controller;
    RoomConversationOptions m_options;
    bool m_setupDismissed = false;
    bool m_stageReady = false;
    bool m_regionsBuilt = false;
    // The theme's palette the regions were last built in, and a rebuild for a newer one waiting.
    core::SitePalette m_builtPalette;
    bool m_themeRebuildDue = false;
    QVBoxLayout *m_layout;
    QWidget *m_hintSlot;
    QWidget *m_mainSlot;
    QWidget *m_statusSlot;
    QWidget *m_suggestionsSlot;
    QWidget *m_previewSlot;
    QWidget *m_footerSlot;
    QWidget *m_demoLabel = nullptr;
    QWidget *m_composerSlot;
    RoomComposer *m_composer = nullptr;
    QPointer<QWidget> m_transcript;
    std::unique_ptr<RoomSelector<MainRecord>> m_main;
    std::unique_ptr<RoomSelector<FooterRecord>> m_footer;
};

} // namespace room_screens
