#pragma once

class QProcess;

namespace agent {

// Start a child process whose life is tied to the application's, however the application ends
// (a quit, a crash, SIGKILL). They replace QProcess::start().

// The child gets SIGKILL when the application's thread that starts it ends. The kill signal
// survives exec, so a launcher that replaces itself passes it on; the child's own children are
// not covered. For children that make their own session, such as the command launcher.
void startTiedToApplication(QProcess &process);

// As startTiedToApplication, and the child leads a session and process group of its own, watched
// by a small member of that group: once the application's end of a pipe closes (the application
// ended, or the child ended and its QProcess let go of the pipe), the watcher kills the whole
// group, so nothing the child started outlives it. Being a member, the watcher also keeps the
// group id from being reused while it may still signal it.
void startGroupTiedToApplication(QProcess &process);

} // namespace agent
