/*
 * Puts a real settings page on screen and lets a test drive it by object name. Clicks and typing
 * go to widgets that are visible on the page and end in settle(), so a test can check the form,
 * the section state or the widgets straight afterwards. The page works on the room's controller,
 * so the Room must be started before a ChatPage is built on it and must outlive it.
 */
#pragma once

#include "core/app_context.h"
#include "json_printer.h"
#include "room_send_fixture.h"
#include "settings/chat/chat_model_section.h"
#include "settings/chat/chat_section_state.h"
#include "settings/form/room_settings_form.h"
#include "settings/page/room_settings_page.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace chat_section_test {

using core::Json;
using settings::ChatModelSection;
using settings::RoomSettingsForm;
using settings::RoomSettingsPage;

// The settings page opened on the chat model section over a started room.
class ChatPage
{
public:
    explicit ChatPage(room_send_test::Room &room, QString section = QStringLiteral("llm"), bool guided = false)
        : m_room(room)
    {
        RoomSettingsPage::Arguments arguments;
        arguments.section = std::move(section);
        arguments.guidedSetup = guided;
        page = std::make_unique<RoomSettingsPage>(*room.controller, std::move(arguments));
        core::AppContext::install(page.get(), &context);
        page->resize(1100, 900);
        page->show();
        settle();
    }

    // The page still exists while this body runs. Being declared after context, it is then
    // destroyed first.
    ~ChatPage() { core::AppContext::install(page.get(), nullptr); }

    RoomSettingsForm &form() const { return page->form(); }
    ChatModelSection &section() const
    {
        auto *found = page->findChild<ChatModelSection *>();
        EXPECT_NE(found, nullptr);
        return *found;
    }
    settings::ChatSectionState &state() const { return section().state(); }

    // The child of that name the page shows, or nullptr.
    template<typename T = QWidget>
    T *shown(const QString &name) const
    {
        // Widgets in a closed block or another step stay in the tree, so finding a name is not
        // enough; the first visible match wins.
        for (T *child : page->findChildren<T *>(name)) {
            if (child->isVisibleTo(page.get()))
                return child;
        }
        return nullptr;
    }

    void click(const QString &name)
    {
        auto *button = shown<QAbstractButton>(name);
        // A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        button->click();
        settle();
    }

    // Types into the shown field as the user would (every edit goes through its signals).
    void type(const QString &key, const QString &text)
    {
        auto *field = shown<QLineEdit>(QStringLiteral("setting-") + key);
        ASSERT_NE(field, nullptr) << key.toStdString();
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(field, &commit);
        settle();
    }

    // Runs the event loop until the page is idle again.
    void settle(int atLeastMs = 10) const
    {
        // Gives queued work time to start, since busy() may still be false right after a click.
        QTest::qWait(atLeastMs);
        (void)QTest::qWaitFor([this] { return !page->busy(); }, 20000);
        QTest::qWait(5);
    }

    core::AppContext context;
    std::unique_ptr<RoomSettingsPage> page;

private:
    room_send_test::Room &m_room;
};

} // namespace chat_section_test
