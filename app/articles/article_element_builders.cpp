#include "articles/article_element_builders.h"

#include "articles/native_code_block.h"
#include "articles/native_math_view.h"
#include "articles/native_rich_text.h"

#include <QRegularExpression>

namespace articles {

namespace {

const DomNode *firstCode(const DomNode &pre)
{
    for (DomNode *element : pre.descendantElements())
        if (element->isElement(QStringLiteral("code")))
            return element;
    return nullptr;
}

} // namespace

QString codeBlockLanguage(const DomNode &pre)
{
    const DomNode *code = firstCode(pre);
    if (!code || !code->hasAttribute(QStringLiteral("class")))
        return {};
    QString language = code->attribute(QStringLiteral("class"));
    const qsizetype at = language.indexOf(QLatin1String("language-"));
    if (at >= 0)
        language.remove(at, 9);
    const qsizetype blank = language.indexOf(QLatin1Char(' '));
    return blank < 0 ? language : language.left(blank);
}

QString codeBlockTitle(const DomNode &pre)
{
    static const QRegularExpression title(QStringLiteral("title=\"([^\"\\r\\n]*)\""));
    const QRegularExpressionMatch match = title.match(pre.attribute(QStringLiteral("data-metadata")));
    return match.hasMatch() ? match.captured(1) : QString();
}

RichTextReplacement articleElementWidget(NativeRichText &view, const DomNode &element)
{
    Q_UNUSED(view);
    if (element.isElement(QStringLiteral("pre"))) {
        const DomNode *code = firstCode(element);
        const QString text = code ? code->textContent() : element.textContent();
        const QString language = codeBlockLanguage(element);
        QString title = codeBlockTitle(element);
        if (title.isEmpty())
            title = language;
        return {QStringLiteral("pre\n%1\n%2\n").arg(language, title) + text,
                [text, language, title](QWidget *parent) { return new NativeCodeBlock(text, language, title, parent); }};
    }
    if (element.isElement(QStringLiteral("ov-math")) && element.attribute(QStringLiteral("data-display")) == QLatin1String("true")) {
        const QString tex = element.textContent();
        return {QStringLiteral("math\n") + tex, [tex](QWidget *parent) { return new NativeMathView(tex, parent); }};
    }
    return {};
}

} // namespace articles
