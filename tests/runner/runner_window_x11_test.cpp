/*
 * Runs the built executable as a child process on an X server, finds its window's edges by
 * comparing pixels of a screen grab, then closes it the way a window manager would and checks the
 * exit. The pixel checks come first, since the close request ends the process. askToClose talks to
 * the X server over a connection of its own and finds the window by process id.
 */
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    // The 0 has the server create the atom if the name is new; a failed request gives
    // XCB_ATOM_NONE.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// Does what a window manager's close button does: sends WM_DELETE_WINDOW to every mapped
// top-level window of process pid. Answers how many it asked.
int askToClose(qint64 pid)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 0;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(connection, "WM_DELETE_WINDOW");
    int asked = 0;
    // Looks at the root's direct children, which is where top-level windows sit when no window
    // manager wraps them in frames.
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    const xcb_window_t *children = tree ? xcb_query_tree_children(tree) : nullptr;
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        // Asks for one 32-bit unit of the property. A window without it gives a length of 0, and
        // the check for 4 bytes keeps the read below within the reply.
        xcb_get_property_reply_t *owner = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ours = owner && xcb_get_property_value_length(owner) == 4
            && *static_cast<const quint32 *>(xcb_get_property_value(owner)) == quint32(pid);
        std::free(owner);
        if (!mapped || !ours)
            continue;
        // A WM_PROTOCOLS message carries the protocol's atom first and a time second, as 32-bit
        // values.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = children[i];
        message.type = protocols;
        message.data.data32[0] = deleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        xcb_send_event(connection, 0, children[i], XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
        ++asked;
    }
    std::free(tree);
    // Requests may still sit in the connection's buffer, so the flush must come before the
    // disconnect.
    xcb_flush(connection);
    xcb_disconnect(connection);
    return asked;
}

} // namespace

// Starts the real executable on a virtual X server and looks at the screen: the window must be
// there, 1280 x 820, centred. Runs only in its own ctest entry, under xvfb-run.
TEST(RunnerOnX11, TheRealWindowShowsCentredAtItsSize)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in the runner_window_on_x11 entry, under xvfb-run";
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen->geometry();
    ASSERT_GE(desktop.width(), 1280);
    ASSERT_GE(desktop.height(), 820);

    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(RUNNER_EXECUTABLE), {});
    ASSERT_TRUE(app.waitForStarted(5000));

    // On a 1920 x 1080 desktop, for example, origin is (320, 130) and centre is (960, 540).
    const QPoint origin((desktop.width() - 1280) / 2, (desktop.height() - 820) / 2);
    const QPoint centre = origin + QPoint(640, 410);
    QImage shot;
    // The empty root has one colour everywhere; the window differs from it at its centre.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Up to 100 tries of 100 ms give the process about ten seconds to draw.
        QTest::qWait(100);
        shot = screen->grabWindow(0).toImage();
        if (shot.pixel(centre) != shot.pixel(5, 5) && app.state() == QProcess::Running)
            break;
    }
    // Saved before the checks, so the picture is there to look at when one fails.
    shot.save(QStringLiteral(RUNNER_SCREENSHOT));
    ASSERT_EQ(app.state(), QProcess::Running) << "the application ended: " << app.exitCode();

    const QRgb window = shot.pixel(centre);
    const QRgb root = shot.pixel(5, 5);
    ASSERT_NE(window, root) << "no window on screen (see " << RUNNER_SCREENSHOT << ")";
    // The window's own pixels differ from the root's, which starts one pixel outside it.
    const int y = centre.y();
    const int x = centre.x();
    // With origin.x() at 320 the window covers columns 320 to 1599, so 319 and 1600 must show the
    // root; rows work the same way with a height of 820.
    EXPECT_NE(shot.pixel(origin.x(), y), root);
    EXPECT_EQ(shot.pixel(origin.x() - 1, y), root);
    EXPECT_NE(shot.pixel(origin.x() + 1279, y), root);
    EXPECT_EQ(shot.pixel(origin.x() + 1280, y), root);
    EXPECT_NE(shot.pixel(x, origin.y()), root);
    EXPECT_EQ(shot.pixel(x, origin.y() - 1), root);
    EXPECT_NE(shot.pixel(x, origin.y() + 819), root);
    EXPECT_EQ(shot.pixel(x, origin.y() + 820), root);

    // Closing the main window ends the application, successfully.
    EXPECT_EQ(askToClose(app.processId()), 1);
    ASSERT_TRUE(app.waitForFinished(5000)) << "still running after its window was closed";
    // An exit code has meaning only after a normal exit, so a crash is ruled out first.
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}
