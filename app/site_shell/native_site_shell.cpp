#include "site_shell/native_site_shell.h"

#include "core/app_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace site_shell {

namespace {

constexpr int kHeaderHeight = 64;
constexpr int kColumnInset = 24;

} // namespace

NativeSiteShell::NativeSiteShell(core::AppContext &context, NativeSiteShellConfig config, QWidget *child,
                                 QWidget *parent)
    : QWidget(parent), m_context(context), m_config(std::move(config)), m_child(child)
{
    setObjectName(QStringLiteral("native-site-shell"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    if (m_config.showHeader) {
        m_header = new QWidget(this);
        m_header->setObjectName(QStringLiteral("site-header"));
        m_header->setFixedHeight(kHeaderHeight);
        auto *bar = new QHBoxLayout(m_header);
        bar->setContentsMargins(kColumnInset, 0, kColumnInset, 0);
        auto *brand = new QPushButton(QStringLiteral("汐珀空间"), m_header);
        brand->setObjectName(QStringLiteral("site-header-brand"));
        brand->setFlat(true);
        connect(brand, &QPushButton::clicked, this, [this] {
            if (m_config.onNavigate)
                m_config.onNavigate(QStringLiteral("/hub"));
        });
        bar->addWidget(brand);
        bar->addStretch(1);
        layout->addWidget(m_header);
    }

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("native-site-shell-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *viewport = new QWidget;
    auto *row = new QHBoxLayout(viewport);
    row->setContentsMargins(kColumnInset, kColumnInset, kColumnInset, kColumnInset);
    auto *column = new QWidget(viewport);
    column->setObjectName(QStringLiteral("native-site-shell-column"));
    column->setMaximumWidth(m_config.maxWidth);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    if (child)
        columnLayout->addWidget(child);
    columnLayout->addStretch(1);
    // The column takes the width up to its limit; the stretches share what is left, centring it.
    row->addStretch(1);
    row->addWidget(column, 1000);
    row->addStretch(1);
    m_scroll->setWidget(viewport);
    layout->addWidget(m_scroll, 1);
}

} // namespace site_shell
