/*
 * Shared base for tests of the settings page: it stores settings, starts a room on them and shows
 * the page on one chosen section. Call start() before open(), because start() also puts the
 * scripted file dialogs into the context that open() installs on the page. Afterwards tests reach
 * widgets by object name, answer dialogs through the free helpers and use settlePage() to wait for
 * work the page has begun. storedOptions() reads back from storage, not from the page.
 */
#pragma once

#include "core/app_context.h"
#include "core/text_measure.h"
#include "printers.h"
#include "room_context/reference/room_reference.h"
#include "room_controller_fixture.h"
#include "scripted_file_dialogs.h"
#include "settings/form/room_settings_form.h"
#include "settings/knowledge/room_dialogue_editor.h"
#include "settings/knowledge/room_knowledge_section.h"
#include "settings/page/room_settings_page.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTemporaryDir>

namespace settings_tests {

using core::Json;

// The visible top-level dialog of that name, once it is open.
template<typename T = QDialog>
T *openDialog(const char *name)
{
    // Stays null until a visible widget matches both name and type, which is why the wait's own
    // result can be dropped. After 3 seconds the failure is recorded and null returned, so callers
    // check the pointer.
    T *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && widget->objectName() == QLatin1String(name))
                    found = qobject_cast<T *>(widget);
            }
            return found != nullptr;
        },
        3000);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

inline void answerConfirm(bool yes)
{
    QDialog *dialog = openDialog("room-confirm");
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton *>(yes ? QStringLiteral("room-confirm-ok") : QStringLiteral("room-confirm-cancel"))->click();
}

// The settings page on one section over a room of the fake site whose chat model is filled in,
// with file dialogs scripted by the test.
class SettingsSectionTest : public room_engine_tests::RoomControllerFixture
{
protected:
    // Stores settings with these options, then starts the room.
    void start(Json options = Json::object())
    {
        // Saved before initialize(), so the room starts on these options.
        core::RoomSettings settings = settingsOf(origin());
        settings.model = QStringLiteral("test-model");
        settings.setOptions(std::move(options));
        test_support::waitFor(storage.saveSettings(settings));
        initialize();
        context.services.fileDialogs = dialogs;
    }

    settings::RoomSettingsPage &open(const QString &section)
    {
        page = std::make_unique<settings::RoomSettingsPage>(controller, settings::RoomSettingsPage::Arguments{.section = section});
        // Installed before the page is shown, so the context is in place by then.
        core::AppContext::install(page.get(), &context);
        page->resize(1280, 900);
        // Needed for checks on isVisible(), which is false for a child whose window is not shown.
        page->show();
        return *page;
    }
    void close() { page.reset(); }

    template<typename T = QPushButton>
    T *find(const QString &name) const
    {
        T *found = page->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    settings::RoomKnowledgeSection *section() const { return page->findChild<settings::RoomKnowledgeSection *>(); }
    // Looked up through the section on each call, so after a sign-in it gives the current editor
    // and not an earlier one.
    settings::RoomDialogueEditor *editor() const { return section()->dialogueEditor(); }
    void settlePage() { ASSERT_TRUE(QTest::qWaitFor([this] { return !page->busy(); }, 3000)); }
    Json storedOptions() { return test_support::waitFor(storage.settings()).options(); }
    void save()
    {
        find(QStringLiteral("settings-save"))->click();
        // Runs the event loop briefly, so work queued by the click can begin before busy() is
        // first asked; otherwise the wait could end at once.
        QTest::qWait(10);
        settlePage();
    }
    QString chatScope() const { return origin() + QStringLiteral("|guest"); }

    std::shared_ptr<test_support::ScriptedFileDialogs> dialogs = std::make_shared<test_support::ScriptedFileDialogs>();
    core::AppContext context;
    // Declared last and so destroyed first, while the context and the base fixture's controller it
    // was given still exist.
    std::unique_ptr<settings::RoomSettingsPage> page;
};

} // namespace settings_tests
