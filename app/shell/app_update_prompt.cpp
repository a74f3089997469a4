/*
 * Builds the card that offers a release and turns the user's answer into an awaited bool. The
 * constructor lays out a title, a scrolling middle and a button row, and the buttons only set the
 * dialog's result through accept and reject. ask() puts the card in a modal layer, suspends until
 * that layer closes and then reads the result.
 */
#include "shell/app_update_prompt.h"

#include "core/appearance/locale_controller.h"
#include "site_shell/site_modal_layer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace shell {

namespace {

QLabel *paragraph(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    return label;
}

} // namespace

AppUpdatePrompt::AppUpdatePrompt(const core::AppUpdateRelease &release, const QString &installed, bool editing,
                                 QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("app-update-prompt"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    auto *title = paragraph(QStringLiteral("app-update-prompt-title"), core::siteTr(parent, QStringLiteral("update.new")), this);
    QFont titleFont = title->font();
    // Scales the inherited size, so a 10 pt font gives a 13.5 pt title. The release tag below
    // reuses this font.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(paragraph(QStringLiteral("app-update-prompt-current"),
                                core::siteTr(parent, QStringLiteral("update.current")) + QStringLiteral(": ") + installed,
                                content));
    auto *tag = paragraph(QStringLiteral("app-update-prompt-tag"), release.tag, content);
    tag->setFont(titleFont);
    column->addWidget(tag);
    column->addWidget(paragraph(QStringLiteral("app-update-prompt-description"),
                                core::siteTr(parent, QStringLiteral("update.description")), content));
    if (editing) {
        m_saveFirst = paragraph(QStringLiteral("app-update-prompt-save-first"),
                                core::siteTr(parent, QStringLiteral("update.saveBeforeOpen")), content);
        column->addWidget(m_saveFirst);
    }
    // Stretch 1 gives spare height to the scroll area, while the title and the buttons stay
    // outside it and do not scroll away.
    layout->addWidget(site_shell::siteDialogScrollArea(content, this), 1);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_later = new QPushButton(core::siteTr(parent, QStringLiteral("update.later")), this);
    m_later->setObjectName(QStringLiteral("app-update-prompt-later"));
    m_later->setFlat(true);
    connect(m_later, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(m_later);
    // With no view button while editing, m_view stays null and no button here can accept.
    if (!editing) {
        m_view = new QPushButton(core::siteTr(parent, QStringLiteral("update.view")), this);
        m_view->setObjectName(QStringLiteral("app-update-prompt-view"));
        m_view->setDefault(true);
        connect(m_view, &QPushButton::clicked, this, &QDialog::accept);
        actions->addWidget(m_view);
    }
    layout->addLayout(actions);
}

void AppUpdatePrompt::paintEvent(QPaintEvent *)
{
    site_shell::paintSiteDialogCard(this);
}

// release and installed are taken by value so the coroutine keeps its own copies while suspended.
// context is used only before the wait, so it may be gone afterwards.
QCoro::Task<bool> AppUpdatePrompt::ask(QWidget *context, core::AppUpdateRelease release, QString installed,
                                       bool editing)
{
    if (!context)
        co_return false;
    // Layer and prompt can both be destroyed during the wait, for instance with their window.
    // QPointer then reads as null instead of dangling.
    QPointer<site_shell::SiteModalLayer> layer =
        new site_shell::SiteModalLayer(context->window(), QColor(0, 0, 0, 110), true);
    QPointer<AppUpdatePrompt> prompt = new AppUpdatePrompt(release, installed, editing, layer);
    layer->hold(prompt, site_shell::SiteModalLayer::bounded(24, 480, 0.8));
    co_await layer->closed();
    // A destroyed prompt counts as a refusal, as does one closed without an answer, since a
    // QDialog's result starts as Rejected. Read this before the layer is released.
    const bool accepted = prompt && prompt->result() == QDialog::Accepted;
    if (layer)
        layer->deleteLater();
    co_return accepted;
}

} // namespace shell

#include "moc_app_update_prompt.cpp"
