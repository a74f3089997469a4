#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

namespace test_support {

// The sandbox tool as scripts/setup-interop installs it: the package folder holding bin/codex,
// codex-resources/ and codex-package.json. Empty when it is not installed.
QString installedSandboxTool();

// The built command launcher.
QString builtCommandWarden();

// Lays out a runtime bundle of the desktop agent under root (made when missing):
//   command_warden            the built launcher
//   bin/codex                 the sandbox tool (a hard link where the file system allows)
//   codex-package.json, codex-resources/
//                             the tool's own layout file and resources beside bin/
//   codex-path/codex-linux-sandbox
//                             the name under which the tool re-enters itself inside the
//                             sandbox; it finds it through codex-package.json, since it will not
//                             make such links under a temporary CODEX_HOME
//   opencode                  a stand-in script: these tests never start the coding-agent server
//   licenses/codex.txt        the tool's licence notice
//   runtime-manifest.json     the interface versions and the digests of the listed files
// Fails the running test (and returns false) when the sandbox tool is not installed.
bool layOutAgentBundle(const QString &root);

// {"opencode": "1.18.33", "codex": "0.159.0", "files": {path: SHA-256}} over files of root.
core::Json agentBundleManifest(const QString &root, const QStringList &files);
void writeAgentBundleManifest(const QString &root, const core::Json &manifest);

// The SHA-256 of a file as lower-case hexadecimal digits.
QString fileSha256(const QString &path);

} // namespace test_support
