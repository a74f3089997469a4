#pragma once

#include "agent_bundle.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace agent {

// One runtime bundle for the whole program (laying it out links or copies the sandbox tool), and
// per test a workspace and a private temporary folder, so that the sandbox homes a test leaves
// can be counted.
class SandboxFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_bundleDir = std::make_unique<QTemporaryDir>();
        s_bundleReady = test_support::layOutAgentBundle(bundle());
    }
    static void TearDownTestSuite() { s_bundleDir.reset(); }

    static QString bundle() { return s_bundleDir->path(); }
    static QString codex() { return bundle() + QStringLiteral("/bin/codex"); }

    void SetUp() override
    {
        ASSERT_TRUE(s_bundleReady);
        m_previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        ASSERT_TRUE(QDir().mkpath(workspace()));
    }
    void TearDown() override
    {
        if (m_previousTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_previousTemp);
    }

    QString workspace() const { return m_root.path() + QStringLiteral("/workspace"); }
    QString scratch() const { return m_root.path(); }
    QStringList sandboxHomesLeft() const
    {
        return QDir(m_temp.path()).entryList({QStringLiteral("orvessa-sandbox-*")}, QDir::AllEntries | QDir::Hidden);
    }

private:
    static inline std::unique_ptr<QTemporaryDir> s_bundleDir;
    static inline bool s_bundleReady = false;
    QTemporaryDir m_root;
    QTemporaryDir m_temp;
    QByteArray m_previousTemp;
};

} // namespace agent
