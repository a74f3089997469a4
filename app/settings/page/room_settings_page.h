#pragma once

#include "core/page_leave_guard.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QAction;
class QPropertyAnimation;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QResizeEvent;
class QHBoxLayout;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace core {
class RoomStyle;
}

namespace room_engine {
class RoomController;
}

namespace room_screens {
class RoomNavigation;
}

namespace site_shell {
class SiteBackground;
}

namespace settings {

class RoomSettingsForm;
class SettingsControls;
struct SettingsSearchEntry;

// The one page on which every room setting is edited: the overview of the sections, the guided
// setup of a first chat model, the search, the sections themselves and the footer that saves.
// Nothing is stored until the user saves; leaving with changes asks first.
class RoomSettingsPage final : public QWidget, public core::PageLeaveGuard
{
    Q_OBJECT

public:
    struct Arguments
    {
        // A section key, or anything else for the overview.
        QString section = QStringLiteral("overview");
        bool guidedSetup = false;
        // Closes the page: back to the first route, or this page only.
        std::function<void(bool returnToRoom)> close;
    };

    RoomSettingsPage(room_engine::RoomController &controller, Arguments arguments, QWidget *parent = nullptr);
    ~RoomSettingsPage() override;

    void setCloseAction(std::function<void(bool returnToRoom)> close) { m_arguments.close = std::move(close); }

    RoomSettingsForm &form() const { return *m_form; }
    room_engine::RoomController &controller() const { return m_controller; }
    // The shared controls sections are built from.
    SettingsControls &controls() const { return *m_controls; }
    // Disables control while the page is busy.
    void followBusy(QWidget *control);
    QString section() const { return m_section; }
    bool guided() const { return m_guided; }
    int step() const { return m_step; }
    bool busy() const { return m_busy; }
    // Section keys opened since the page was made, in page order.
    QStringList opened() const;
    // The titles of the search results shown, in order.
    QStringList searchResults() const;
    // The section keys the side list shows.
    QStringList sideListKeys() const;

    // Narrow: at most 860 wide times the text scale; the side list gives way.
    bool narrow() const;

    void select(const QString &key);
    // Opens a search result: its section, then its field scrolled to 20 % from the top.
    QCoro::Task<void> openResult(SettingsSearchEntry entry);
    // The header's link handler: the room leaves through the leave question, other pages of the
    // application ask first when the form has changes, other sites open at once.
    QCoro::Task<void> go(QString link);
    void startGuidedSetup();
    void setupStep(int step);
    void setQuery(const QString &query);

    // Runs an action with the page busy; a failure's message goes to the status line.
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> action);
    // Whether leaving may go on: at once without changes, else after the leave question.
    QCoro::Task<bool> confirmLeave();
    QCoro::Task<void> leave(bool returnToRoom = false);
    // The back action: true when the page may close at once; otherwise the page handles it.
    bool handleBack();
    bool canLeave() override { return handleBack(); }
    void setVisible(bool visible) override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void attach();
    void build();
    void refresh();
    void refreshSetupFooter();
    // Lays the status line over its place, or over the top of the view once its place is
    // scrolled out above.
    void placeStatus();
    // Runs draw now and again whenever the theme changes: the page's icons are pictures drawn in
    // the theme's colours. draw may touch only widgets that live as long as the page.
    void tinted(std::function<void(const core::RoomStyle &look)> draw);
    // The page's sheet and icons in the colours of the theme now shown.
    void followTheme();
    QWidget *sectionCard(const QString &key);
    QWidget *sectionContent(const QString &key);
    QWidget *memoryContent();
    // A holder whose content make builds again whenever the room's scope changes.
    QWidget *scopeBound(const QString &name, std::function<QWidget *()> make);
    void buildHeader(QWidget *frame, QVBoxLayout *root);
    void accountAction();
    // Moves the body's scroll position, over 180 ms unless animated is off or motion is reduced.
    void scrollBodyTo(int value, bool animated);
    void buildOverview();
    void updateOverviewMarks();
    void rebuildSearchResults();
    void buildSummary();
    void updateSummary();
    void rebuildScopeBound();
    void controllerChanged();
    void closePage(bool returnToRoom);
    QString tr_(const QString &text) const;

    room_engine::RoomController &m_controller;
    Arguments m_arguments;
    RoomSettingsForm *m_form;
    SettingsControls *m_controls;
    QString m_section = QStringLiteral("overview");
    QSet<QString> m_opened;
    QString m_query;
    bool m_built = false;
    bool m_busy = false;
    bool m_leaving = false;
    bool m_guided = false;
    int m_step = 1;
    QString m_scope;
    QList<std::function<void(const core::RoomStyle &look)>> m_tints;
    QTimer *m_themeFollow = nullptr;

    site_shell::SiteBackground *m_background = nullptr;
    room_screens::RoomNavigation *m_header = nullptr;
    QWidget *m_toolbar = nullptr;
    QAction *m_clearSearch = nullptr;
    QPointer<QPropertyAnimation> m_scrollAnimation;
    QLabel *m_sectionIcon = nullptr;
    QList<QPair<QPointer<QWidget>, std::function<QWidget *()>>> m_scopeBound;
    QToolButton *m_back = nullptr;
    QPushButton *m_allSettings = nullptr;
    QLineEdit *m_search = nullptr;
    QProgressBar *m_progress = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_side = nullptr;
    QHBoxLayout *m_bodyRow = nullptr;
    QHash<QString, QPushButton *> m_sideEntries;
    QPushButton *m_sideOverview = nullptr;
    QList<QLabel *> m_sideGroups;
    QWidget *m_statusPlace = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_results = nullptr;
    QWidget *m_overview = nullptr;
    QHash<QString, QLabel *> m_marks;
    QWidget *m_guidedHead = nullptr;
    QWidget *m_sectionHead = nullptr;
    QLabel *m_sectionTitle = nullptr;
    QVBoxLayout *m_cards = nullptr;
    QHash<QString, QWidget *> m_cardByKey;
    QWidget *m_summaryBlock = nullptr;
    QWidget *m_summary = nullptr;
    QList<QLabel *> m_summaryValues;
    QWidget *m_footer = nullptr;
    QLabel *m_saveState = nullptr;
    QPushButton *m_revert = nullptr;
    QPushButton *m_save = nullptr;
    QWidget *m_setupFooter = nullptr;
    QLabel *m_stepText = nullptr;
    QPushButton *m_stepBack = nullptr;
    QPushButton *m_stepNext = nullptr;
    QPushButton *m_stepSave = nullptr;
};

} // namespace settings
