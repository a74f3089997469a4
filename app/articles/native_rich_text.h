#pragma once

#include "articles/article_dom.h"
#include "articles/article_outline_card.h"
#include "articles/article_spoiler_toggle.h"
#include "articles/code_block_frame.h"
#include "articles/native_article_document.h"
#include "articles/rich_text_blocks.h"
#include "core/app_context.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace articles {

struct PreparedArticle;

// What the owner gives the view: what an article body shows, and whether the outline shows.
struct NativeRichTextConfig : core::ArticleBodyConfig
{
    bool showOutline = false;
    // Text written by a program that read untrusted input (an agent's reply) may name addresses
    // chosen to receive whatever a fetch reveals: pictures, media and embeds are then left
    // unloaded and shown as links the reader may open.
    bool blockRemoteContent = false;
    RichTextOverrides overrides;
};

// Shows one article: its blocks laid out by us with QTextLayout (shaped once per width), element
// replacements as child widgets at their boxes, one selection across the whole article.
class NativeRichText : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double readingProgress READ readingProgress NOTIFY readingProgressChanged)
    Q_PROPERTY(QString activeHeading READ activeHeading NOTIFY activeHeadingChanged)

public:
    explicit NativeRichText(NativeRichTextConfig config, QWidget *parent = nullptr);
    ~NativeRichText() override;

    const NativeRichTextConfig &config() const { return m_config; }
    // Takes a new configuration: parses again when the source, format, site address or headers
    // changed; else jumps to a changed, non-empty anchor.
    void setConfig(NativeRichTextConfig config);

    std::shared_ptr<const NativeArticleDocument> document() const { return m_document; }
    quint64 generation() const { return m_generation; }
    const QSet<QString> &openDetails() const { return m_openDetails; }
    QStringList enclosingDetails(const QString &id) const { return m_enclosingDetails.value(id); }

    double readingProgress() const { return m_progress; }
    QString activeHeading() const { return m_activeHeading; }

    // Scrolls the enclosing scroll area to the element with the id (leading "#" dropped,
    // percent-decoded); calls done with whether it scrolled.
    void jump(const QString &target, std::function<void(bool)> done = {});
    // Whether the link was handled: in-page anchors jump, http(s) links go to onLink.
    bool open(const QString &link);
    // The filtered link resolved against the site address; empty when refused.
    QUrl target(const QString &link, bool image = false) const;
    // The owner's headers for addresses on the site's origin.
    std::optional<QMap<QString, QString>> imageHeaders(const QUrl &address) const;

    // The text of the selection, or "" when nothing is selected.
    QString selectedText() const;
    void selectAll();
    // Puts the selection on the clipboard; false when nothing is selected or the clipboard
    // did not take it.
    bool copy();
    // The vertical position of the element with id in this view, or -1.
    double anchorTop(const QString &id) const;
    // The width of the index-th table and the width it is shown in (wider ones scroll sideways).
    std::pair<double, double> tableWidths(int index) const;
    // The outline card above the article, or null when none is shown.
    ArticleOutlineCard *outline() const { return m_outline; }
    // Measures the reading progress and the active heading now (normally once per frame while
    // the enclosing scroll area moves).
    void measure();

    // Whether spoiler n (document order) is shown.
    bool spoilerRevealed(int index) const { return m_revealedSpoilers.contains(index); }
    void toggleSpoiler(int index);
    // The tappable areas of the spoilers, in document order.
    const std::vector<ArticleSpoilerToggle *> &spoilerToggles() const;
    // The boxes of spoiler n on each line it covers, in this view's coordinates.
    std::vector<QRectF> spoilerBoxes(int index) const;
    // How many inline formulas show typeset (the others show their source).
    int typesetInlineMath() const;
    // The blocks of the whole article as laid out at the current width.
    const std::vector<RichTextBlock> &blocks() const;
    // What the blocks of this view are built with.
    RichTextSettings blockSettings();
    // What the frame of a code block shows now, and copying its code as its button does.
    CodeFrame codeFrame(const RichTextBlock &block) const;
    bool copyCode(const QString &code);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {80, 0}; }

signals:
    void readingProgressChanged(double progress);
    void activeHeadingChanged(const QString &id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Position
    {
        int block = -1;
        int offset = 0;
        bool operator==(const Position &) const = default;
        bool operator<(const Position &other) const
        {
            return block != other.block ? block < other.block : offset < other.offset;
        }
    };

    void parse();
    void rebuildBlocks();
    // Rebuilds once after the current event, however many results arrive meanwhile.
    void scheduleRebuild();
    void relayout();
    void ensureLayout(int width) const;
    // Places every built block at the current width, shaping those that meet [from, to) and
    // building on until the built ones reach to; what is not built yet counts by its sketch.
    void placeBlocks(double from, double to) const;
    // Builds the next top-level node's blocks (their widgets and spoiler toggles made); false once
    // everything is built.
    bool buildStep() const;
    void buildAll() const;
    // Builds until the block with the element id is built.
    void buildThroughId(const QString &id) const;
    // Places the blocks again after more were built outside of a layout.
    void grew() const;
    // The guessed height of what is not built yet, scaled by how the built part compared with
    // its own guess.
    double unbuiltHeight(double width, double built) const;
    // Builds the rest of the article a slice at a time while the event loop is idle.
    void scheduleIdleBuild();
    void buildIdleSlice();
    double builtAnchorTop(const QString &id) const;
    // The part of the view worth shaping: what the enclosing scroll area shows and a margin
    // around it; all of it when no scroll area encloses the view.
    std::pair<double, double> shapingWindow() const;
    // Shapes what came into the shaping window, keeping what the viewport shows where it is.
    void shapeWindow();
    // Shapes every block above the element with id, so that its position is exact.
    void shapeThrough(const QString &id);
    // Gives the view its new height now, so the scroll area's range follows at once.
    void applyHeight();
    void followViewport();
    // Runs change and scrolls so that the block at the top of the viewport stays where it was.
    void keepingViewport(const std::function<void()> &change);
    void scheduleAnchor(const QString &anchor);
    void scrollTo(double y);
    void rebuildOutline();
    // Follows the enclosing scroll area's position while the outline is on.
    void listenToScrolling();
    void scheduleMeasurement();
    void publishProgress(double progress);
    void publishActiveHeading(const QString &id);
    bool narrow() const;
    Position hit(const QPointF &point, bool exact) const;
    const RichTextSpan *spanAt(const std::vector<RichTextSpan> RichTextBlock::*spans, Position position) const;
    int spoilerIndex(int block, int spanIndex) const;
    std::vector<QRectF> spanBoxes(const RichTextBlock &block, const RichTextSpan &span) const;
    const RichTextBlock *codeButtonAt(const QPointF &point) const;

    NativeRichTextConfig m_config;
    std::shared_ptr<const NativeArticleDocument> m_document;
    std::shared_ptr<const DomNode> m_fragment;
    std::shared_ptr<const PreparedArticle> m_prepared;
    quint64 m_generation = 0;
    QString m_firstId;
    QSet<QString> m_ids;
    QHash<QString, QStringList> m_enclosingDetails;
    QSet<QString> m_openDetails;
    QSet<int> m_revealedSpoilers;
    mutable std::vector<ArticleSpoilerToggle *> m_spoilerToggles;
    // Code blocks whose code was copied (by code), and the one showing the copy failure.
    QSet<QString> m_copiedCode;
    std::optional<QString> m_codeNotice;
    quint64 m_noticeSerial = 0;
    double m_progress = 0;
    QString m_activeHeading;
    ArticleOutlineCard *m_outline = nullptr;
    QPointer<QScrollBar> m_listened;
    QPointer<QScrollBar> m_shapingBar;
    bool m_shaping = false;
    bool m_shapeScheduled = false;
    int m_reshapes = 0;
    bool m_measurementScheduled = false;
    // The card was made before the view was shown: its first state waits for the window.
    bool m_outlineFolded = false;

    mutable std::vector<RichTextBlock> m_blocks;
    mutable std::unique_ptr<RichTextBlockBuilder> m_builder;
    // How many blocks were built after each builder step.
    mutable std::vector<int> m_segmentEnds;
    // The bottom of the built blocks in this view.
    mutable double m_builtBottom = 0;
    // Widgets of the previous build, kept by key until the new build takes them or ends.
    mutable QMultiHash<QString, QWidget *> m_spareWidgets;
    // The previous build's blocks and step ends: while the new build makes the same blocks, each
    // keeps the shaping and sideways scrolling of its predecessor.
    mutable std::vector<RichTextBlock> m_previousBlocks;
    mutable std::vector<int> m_previousEnds;
    bool m_idleBuildScheduled = false;
    mutable int m_layoutWidth = -1;
    mutable int m_layoutHeight = 0;
    bool m_narrowBuilt = false;
    bool m_rebuildScheduled = false;

    Position m_selectionAnchor;
    Position m_selectionFocus;
    QPointF m_pressPoint;
    bool m_dragging = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace articles
