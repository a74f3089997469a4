#include "articles/article_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace articles {

namespace {

std::function<bool(const QString &)> &writerSlot()
{
    static std::function<bool(const QString &)> writer;
    return writer;
}

} // namespace

bool writeArticleClipboard(const QString &text)
{
    if (writerSlot())
        return writerSlot()(text);
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    // A clipboard without an owner (no display, a refusing manager) reads back something else.
    return clipboard->text() == text;
}

void setArticleClipboardWriter(std::function<bool(const QString &)> writer)
{
    writerSlot() = std::move(writer);
}

} // namespace articles
