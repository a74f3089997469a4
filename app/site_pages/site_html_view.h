#pragma once

#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace site_pages {

// How an HTML fragment of the built-in archive reads: the site address links and pictures resolve
// against, and where every link goes (as written, in-page anchors included).
struct SiteHtmlOptions
{
    QString siteUrl;
    std::function<void(const QString &link)> onLink;
    // The wiki's reading: 16-point text at line height 1.85, blackout spans as spoiler covers,
    // wiki pictures from the application's assets and each details block folded under its
    // summary (or "展开详细内容").
    bool wiki = false;
    // Where the texts the view adds itself take their language from.
    const QObject *scope = nullptr;
};

// The rich-text view (articles::NativeRichText) of html with options.
QWidget *siteHtmlView(const QString &html, const SiteHtmlOptions &options, QWidget *parent = nullptr);

} // namespace site_pages
