/*
 * Works out how toolbar labels, content blocks and embeds change the body text, without touching
 * any widget. formatInsertion, snippetInsertion and blockInsertion read the text and selection and
 * describe the change as a BodyInsertion; applyInsertion then makes the new text and selection
 * from it. Offsets are UTF-16 positions, as QString counts them. An insertion must be applied to
 * the value it was made from, because its line breaks and offsets depend on that selection.
 */
#include "articles/editor/editor_insertions.h"

#include "articles/native_article_document.h"

#include <QUrl>

#include <algorithm>

namespace articles {

namespace {

// A label that surrounds the selection. Null Markdown parts mark labels that work on whole lines
// in Markdown and are handled from kBlocks; in HTML they wrap like the rest.
struct Wrap
{
    const char16_t *label;
    const char16_t *markdownBefore;
    const char16_t *markdownAfter;
    const char16_t *htmlBefore;
    const char16_t *htmlAfter;
};

// The link pair is completed with the placeholder address where it is used.
constexpr Wrap kWraps[] = {
    {u"加粗", u"**", u"**", u"<strong>", u"</strong>"},
    {u"斜体", u"*", u"*", u"<em>", u"</em>"},
    {u"删除线", u"~~", u"~~", u"<del>", u"</del>"},
    {u"高亮", u"==", u"==", u"<mark>", u"</mark>"},
    // The dialect's own element for a hidden passage; the sanitiser keeps it.
    {u"防剧透", u":spoiler[", u"]", u"<ov-spoiler>", u"</ov-spoiler>"},
    {u"代码", u"`", u"`", u"<code>", u"</code>"},
    {u"H2", nullptr, nullptr, u"<h2>", u"</h2>"},
    {u"H3", nullptr, nullptr, u"<h3>", u"</h3>"},
    {u"引用", nullptr, nullptr, u"<blockquote>", u"</blockquote>"},
    {u"列表", nullptr, nullptr, u"<ul><li>", u"</li></ul>"},
    {u"有序列表", nullptr, nullptr, u"<ol><li>", u"</li></ol>"},
};

struct Block
{
    const char16_t *label;
    const char16_t *prefix;
    const char16_t *placeholder;
};

// These labels must match their kWraps rows, since the same label is looked up here for Markdown
// and there for HTML.
constexpr Block kBlocks[] = {
    {u"H2", u"## ", u"小标题"},      {u"H3", u"### ", u"小标题"},      {u"引用", u"> ", u"引用内容"},
    {u"列表", u"- ", u"列表项"},     {u"有序列表", u"1. ", u"列表项"},
};

// Counts up on a backtick and back to 0 on anything else, keeping the peak: "a``b`" gives 2.
int longestBacktickRun(const QString &text)
{
    int longest = 0;
    int run = 0;
    for (const QChar c : text) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

QString selectedText(const TextEditingValue &value)
{
    const auto [start, end] = selectionRange(value);
    return value.text.mid(start, end - start);
}

} // namespace

std::pair<int, int> selectionRange(const TextEditingValue &value)
{
    const int length = int(value.text.size());
    if (value.selectionBase < 0 || value.selectionExtent < 0)
        return {length, length};
    // Sorts the ends, then clamps them: base 8 and extent 3 in a text of 5 give {3, 5}.
    const int start = std::clamp(std::min(value.selectionBase, value.selectionExtent), 0, length);
    const int end = std::clamp(std::max(value.selectionBase, value.selectionExtent), 0, length);
    return {start, end};
}

TextEditingValue applyInsertion(const TextEditingValue &value, const BodyInsertion &insertion)
{
    const auto [start, end] = selectionRange(value);
    const bool wraps = !insertion.before.isEmpty() || !insertion.after.isEmpty();
    // Plain insertions drop the selected text; wrapping ones keep it and use insertion.text only
    // when nothing is selected.
    const QString inner = wraps && end > start ? value.text.mid(start, end - start) : insertion.text;
    const QString replacement = insertion.before + inner + insertion.after;

    TextEditingValue result;
    result.text = value.text.left(start) + replacement + value.text.mid(end);
    // A selection given by the insertion wins over the other two rules. Otherwise a wrap selects
    // what it encloses: bold on 1–3 of "abcd" gives "a**bc**d" with 3–5 selected, so the words can
    // be typed over. A plain insertion leaves the cursor behind it.
    if (insertion.selectOffset) {
        result.selectionBase = start + *insertion.selectOffset;
        result.selectionExtent = result.selectionBase + insertion.selectLength;
    } else if (wraps) {
        result.selectionBase = start + int(insertion.before.size());
        result.selectionExtent = result.selectionBase + int(inner.size());
    } else {
        result.selectionBase = result.selectionExtent = start + int(replacement.size());
    }
    return result;
}

BodyInsertion blockInsertion(const TextEditingValue &value, const QString &prefix, const QString &placeholder)
{
    const auto [start, end] = selectionRange(value);
    const QString selected = value.text.mid(start, end - start);
    QStringList lines = (selected.isEmpty() ? placeholder : selected).split(u'\n');
    for (QString &line : lines)
        line.prepend(prefix);
    const QString block = lines.join(u'\n');
    // Line breaks are added only where the text lacks them, so the block never shares a line with
    // its neighbours.
    const QString leading = start > 0 && value.text.at(start - 1) != u'\n' ? QStringLiteral("\n") : QString();
    const QString trailing = end < value.text.size() && value.text.at(end) == u'\n' ? QString() : QStringLiteral("\n");

    BodyInsertion insertion;
    insertion.text = leading + block + trailing;
    // The selection starts behind the first prefix and runs to the end of the block. An H2 at the
    // end of "ab" gives "\n## 小标题\n" with offset 1 + 3 = 4 and length 6 - 3 = 3, which is the
    // placeholder alone.
    insertion.selectOffset = int(leading.size() + prefix.size());
    insertion.selectLength = int(block.size() - prefix.size());
    return insertion;
}

const QList<EditorContentBlock> &editorContentBlocks()
{
    // Built once, so the returned reference stays valid. snippetInsertion compares with names
    // written here; renaming a block in one place alone would lose its handling of selected text.
    static const QList<EditorContentBlock> blocks = {
        {QStringLiteral("表格"), QStringLiteral("| 项目 | 说明 |\n| :--- | :--- |\n| 汐珀空间 | 写下你的内容 |")},
        {QStringLiteral("任务清单"), QStringLiteral("- [ ] 待完成的事项\n- [x] 已完成的事项")},
        {QStringLiteral("提示框"), QStringLiteral("::: tip 小提示\n这里可以使用 **加粗**、列表和链接。\n:::")},
        {QStringLiteral("GitHub 提示"), QStringLiteral("> [!IMPORTANT]\n> 请注意这条信息。")},
        {QStringLiteral("折叠内容"), QStringLiteral("::: details 点击展开\n这里是可折叠的正文。\n:::")},
        {QStringLiteral("代码块"), QStringLiteral("```javascript title=\"example.js\"\nconst message = \"Hello, Orvessa!\";\n"
                                                 "console.log(message);\n```")},
        {QStringLiteral("数学公式"), QStringLiteral("$$\nE = mc^2\n$$")},
        {QStringLiteral("脚注"), QStringLiteral("需要说明的内容[^note]\n\n[^note]: 写下补充说明或资料来源。")},
        {QStringLiteral("图片画廊"), QStringLiteral("::: gallery\n![图片说明](") + QString::fromUtf16(kEditorGalleryImage1)
                                     + QStringLiteral(")\n\n![图片说明](") + QString::fromUtf16(kEditorGalleryImage2)
                                     + QStringLiteral(")\n:::")},
        {QStringLiteral("缩写释义"), QStringLiteral("*[SSR]: Server-Side Rendering\n\nSSR 可以让正文更早呈现。")},
        {QStringLiteral("下标"), QStringLiteral("H~2~O")},
        {QStringLiteral("上标"), QStringLiteral("x^2^")},
    };
    return blocks;
}

std::optional<BodyInsertion> snippetInsertion(const TextEditingValue &value, const QString &name,
                                              const QString &format)
{
    const QList<EditorContentBlock> &blocks = editorContentBlocks();
    const auto block = std::find_if(blocks.begin(), blocks.end(), [&](const auto &b) { return b.name == name; });
    if (block == blocks.end())
        return std::nullopt;
    QString text = block->text;
    const QString selected = selectedText(value);
    // Only the code block, the tip and the folded block take in the selection; the other blocks
    // replace it with their sample.
    if (!selected.isEmpty()) {
        if (name == u"代码块") {
            // The fence must be longer than any run of backticks inside, or the content could
            // close it: a selection holding three in a row gets a fence of four.
            const QString fence(std::max(3, longestBacktickRun(selected) + 1), u'`');
            text = fence + QStringLiteral("text\n") + selected + u'\n' + fence;
        } else if (name == u"提示框" || name == u"折叠内容") {
            text = text.section(u'\n', 0, 0) + u'\n' + selected + QStringLiteral("\n:::");
        }
    }
    // Converted after the selection has been put in, so the selected text is read as Markdown as
    // well.
    if (format == u"html")
        text = parseNativeArticle(text, QStringLiteral("markdown"))->html;
    const bool atStart = selectionRange(value).first == 0;
    BodyInsertion insertion;
    insertion.text = (atStart ? QString() : QStringLiteral("\n\n")) + text + QStringLiteral("\n\n");
    return insertion;
}

std::optional<BodyInsertion> formatInsertion(const TextEditingValue &value, const QString &label,
                                             const QString &format,
                                             const std::function<QString(const QString &)> &placeholder)
{
    const bool markdown = format != u"html";
    if (markdown) {
        for (const Block &block : kBlocks) {
            if (label == QStringView(block.label))
                return blockInsertion(value, QString::fromUtf16(block.prefix),
                                      placeholder(QString::fromUtf16(block.placeholder)));
        }
    }
    // A selection that spans lines becomes a fenced block instead of inline code.
    if (label == u"代码" && value.selectionBase >= 0 && value.selectionExtent >= 0 && selectedText(value).contains(u'\n'))
        return snippetInsertion(value, QStringLiteral("代码块"), format);
    if (label == u"分隔线") {
        BodyInsertion insertion;
        insertion.text = markdown ? QStringLiteral("\n---\n") : QStringLiteral("\n<hr>\n");
        return insertion;
    }
    BodyInsertion insertion;
    insertion.text = QStringLiteral("内容");
    const QString link = QString::fromUtf16(kEditorLinkPlaceholder);
    if (label == u"链接") {
        insertion.before = markdown ? QStringLiteral("[") : QStringLiteral("<a href=\"") + link + QStringLiteral("\">");
        insertion.after = markdown ? QStringLiteral("](") + link + u')' : QStringLiteral("</a>");
        return insertion;
    }
    for (const Wrap &wrap : kWraps) {
        if (label != QStringView(wrap.label))
            continue;
        const char16_t *before = markdown ? wrap.markdownBefore : wrap.htmlBefore;
        // Null only for labels that kBlocks has already answered in Markdown, so this guards
        // against a row without a match there.
        if (!before)
            return std::nullopt;
        insertion.before = QString::fromUtf16(before);
        insertion.after = QString::fromUtf16(markdown ? wrap.markdownAfter : wrap.htmlAfter);
        return insertion;
    }
    return std::nullopt;
}

int embedHeight(const QString &field)
{
    bool whole = false;
    const qlonglong number = field.trimmed().toLongLong(&whole);
    // "100" gives 220 and "1000" gives 900; empty, fractional or overflowing text fails the
    // conversion and gives 420.
    return int(std::clamp<qlonglong>(whole ? number : 420, 220, 900));
}

std::optional<QString> embedDirective(bool iframe, const QString &address, const QString &title,
                                      const QString &height)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    QString label = title;
    // A closing bracket or a line break would end the label or the directive line early: "a]b"
    // becomes "a b".
    for (QChar &c : label) {
        if (c == u']' || c == u'\r' || c == u'\n')
            c = u' ';
    }
    const QString target = url.toString(QUrl::FullyEncoded);
    // All parts go into one arg() call, which replaces the markers in a single pass, so a "%2"
    // typed in the title stays as it is.
    if (iframe)
        return QStringLiteral("\n::iframe[%1](%2 \"%3\")\n").arg(label, target, QString::number(embedHeight(height)));
    return QStringLiteral("\n::media[%1](%2)\n").arg(label, target);
}

} // namespace articles
