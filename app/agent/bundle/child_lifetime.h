#pragma once

class QProcess;

namespace agent {

// Start a child process whose life, and that of everything it starts, is tied to the
// application's, however the application ends (a quit, a crash, SIGKILL). They replace
// QProcess::start(). Each child gets SIGKILL when the application's thread that starts it ends
// (kept through exec), and a small watcher process that waits on a pipe whose write end only
// the application holds.

// For a child that makes itself the leader of a session and process group, such as the command
// launcher: the watcher stays outside that group and kills it when the application ends before
// the child has. Once the child has ended, the application releases the watcher.
void startTiedToApplication(QProcess &process);

// For a child that does not: it becomes the leader of a session and process group of its own,
// and the watcher, a member of that group, kills the whole group once the application's end of
// the pipe closes: when the application ends, or when the child has ended and its QProcess lets
// go of the pipe. Being a member, the watcher keeps the group id from being reused meanwhile.
void startGroupTiedToApplication(QProcess &process);

} // namespace agent
