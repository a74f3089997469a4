/*
 * Gives the payment administration tests a signed-in, started room on a fake site, plus a frame to
 * show widgets in. A test builds its object from service(), puts a panel up with show(), then
 * checks two sides: the widgets through labels() and button(), and the traffic through sent() and
 * bodyOf(). GoogleTest makes a new fixture for each test, so neither the request record nor the
 * frame is carried over.
 */
#pragma once

#include "admin/service/management_service.h"
#include "core/appearance/site_palette.h"
#include "core/appearance/site_theme.h"
#include "room_send_fixture.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace payments_admin_test {

using core::Json;
using test_support::FakeSite;

// The fake site with a started room, an administrator's management service over it and a plain
// frame the panels are shown in.
class AdminPanelTest : public ::testing::Test
{
protected:
    AdminPanelTest()
    {
        room.signIn();
        room.start(room.directSettings());
        frame.resize(1280, 820);
        frameLayout->setContentsMargins(24, 24, 24, 24);
    }

    admin::ManagementService service() { return admin::ManagementService(room.controller->siteClient(), room.site.origin(), true); }

    void show(QWidget *panel)
    {
        // The layout is already installed on frame, so adding the panel makes frame its parent and
        // owner.
        frameLayout->addWidget(panel);
        frameLayout->addStretch(1);
        frame.show();
    }

    // Requests of method to the path, with their queries, in order.
    QList<test_support::RecordedRequest> sent(const QByteArray &method, const QByteArray &path) const
    {
        QList<test_support::RecordedRequest> matching;
        for (const test_support::RecordedRequest &request : room.site.requests(path))
            if (request.method == method && request.path() == path)
                matching << request;
        return matching;
    }

    static Json bodyOf(const test_support::RecordedRequest &request)
    {
        return core::parseJson(request.body, QStringLiteral("bad body"));
    }

    // Hidden labels are included and root itself is not, since findChildren goes by the object
    // tree and not by visibility.
    QStringList labels(QWidget *root) const
    {
        QStringList shown;
        for (const QLabel *label : root->findChildren<QLabel *>())
            shown << label->text();
        return shown;
    }

    // Takes the first button whose text matches exactly; without a match the result is null.
    static QPushButton *button(QWidget *root, const QString &text)
    {
        for (QPushButton *candidate : root->findChildren<QPushButton *>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }

    // Saves the frame as a picture at two widths when ORVESSA_PAYMENTS_SHOTS names a folder.
    void shoot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("ORVESSA_PAYMENTS_SHOTS");
        if (folder.isEmpty())
            return;
        for (const int width : {1280, 600}) {
            core::applySitePalette(&frame, core::SitePalette(core::SiteSeason::Spring, false));
            core::applySiteTheme(core::siteTheme(false, core::SiteSeason::Spring));
            // The width is set and laid out first, because the height hint read afterwards can
            // depend on it; a hint of 1100 gives a frame 1100 tall, a hint of 600 keeps 820.
            frame.resize(width, 820);
            QTest::qWait(150);
            frame.resize(width, std::max(820, frame.sizeHint().height()));
            QTest::qWait(150);
            EXPECT_TRUE(frame.grab().save(QDir(folder).filePath(name + QStringLiteral("-%1.png").arg(width))));
        }
    }

    room_send_test::Room room;
    QWidget frame;
    QVBoxLayout *frameLayout = new QVBoxLayout(&frame);
};

} // namespace payments_admin_test
