/*
 * Builds a small modal form and turns its fields into one directive. The constructor lays out the
 * fields, insert() hands their text to embedDirective and accepts when a directive comes back, and
 * ask() opens the dialog without blocking, waits for it to finish and returns what insert()
 * stored. m_directive is the one result that passes between them.
 */
#include "articles/editor/editor_embed_dialog.h"

#include "articles/editor/editor_insertions.h"
#include "core/appearance/locale_controller.h"
#include "site_shell/site_label.h"

#include <QCoro/QCoroSignal>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace articles {

EditorEmbedDialog::EditorEmbedDialog(bool iframe, QWidget *parent) : QDialog(parent), m_iframe(iframe)
{
    setObjectName(QStringLiteral("editor-embed"));
    const QString heading = iframe ? QStringLiteral("嵌入 iframe") : QStringLiteral("媒体卡片");
    setWindowTitle(core::siteTranslate(parent, heading));
    setModal(true);
    setMinimumWidth(420);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(new site_shell::SiteLabel(heading, site_shell::SiteLabel::Tone::Ink, 18, QFont::DemiBold));

    auto *form = new QFormLayout;
    m_address = new QLineEdit;
    m_address->setObjectName(QStringLiteral("editor-embed-address"));
    form->addRow(core::siteTranslate(parent, QStringLiteral("HTTPS 地址")), m_address);
    m_title = new QLineEdit(iframe ? QStringLiteral("嵌入内容") : QStringLiteral("媒体卡片"));
    m_title->setObjectName(QStringLiteral("editor-embed-title"));
    form->addRow(core::siteTranslate(parent, QStringLiteral("标题")), m_title);
    // A media card has no such field, so m_height stays null there and insert() tests it.
    // ImhDigitsOnly is a hint to input methods and does not stop other typing; embedHeight turns
    // text such as "abc" into 420.
    if (iframe) {
        m_height = new QLineEdit(QStringLiteral("420"));
        m_height->setObjectName(QStringLiteral("editor-embed-height"));
        m_height->setInputMethodHints(Qt::ImhDigitsOnly);
        form->addRow(core::siteTranslate(parent, QStringLiteral("高度（220–900）")), m_height);
    }
    layout->addLayout(form);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(core::siteTranslate(parent, QStringLiteral("取消")));
    cancel->setObjectName(QStringLiteral("editor-embed-cancel"));
    cancel->setProperty("siteVariant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *insert = new QPushButton(core::siteTranslate(parent, QStringLiteral("插入")));
    insert->setObjectName(QStringLiteral("editor-embed-insert"));
    insert->setDefault(true);
    connect(insert, &QPushButton::clicked, this, &EditorEmbedDialog::insert);
    buttons->addWidget(cancel);
    buttons->addWidget(insert);
    layout->addLayout(buttons);
}

void EditorEmbedDialog::insert()
{
    // A refused address stores an empty result and leaves the dialog open, so closing it after a
    // failed try still yields none.
    m_directive = embedDirective(m_iframe, m_address->text(), m_title->text(), m_height ? m_height->text() : QString());
    if (m_directive)
        accept();
}

QCoro::Task<std::optional<QString>> EditorEmbedDialog::ask(QWidget *context, bool iframe)
{
    // Clears itself if the dialog is destroyed while waiting, for example with its parent window.
    QPointer<EditorEmbedDialog> dialog = new EditorEmbedDialog(iframe, context ? context->window() : nullptr);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    // Copied, because directive() returns a reference into the dialog.
    std::optional<QString> directive = dialog->directive();
    // The fields go with the dialog.
    dialog->deleteLater();
    co_return directive;
}

} // namespace articles

#include "moc_editor_embed_dialog.cpp"
