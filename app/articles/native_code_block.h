#pragma once

#include "articles/code_block_frame.h"
#include "articles/code_runs.h"

#include <QWidget>

#include <memory>

namespace articles {

// A fenced code block on its own: caption bar with a copy button over the coloured code, which
// scrolls sideways. Highlighting runs on the script worker once per code and language (cached);
// the code shows uncoloured until it arrives. Articles paint the same frame in their own view.
class NativeCodeBlock : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString plainText READ code)

public:
    NativeCodeBlock(const QString &code, const QString &language, const QString &title, QWidget *parent = nullptr);

    const QString &code() const { return m_code; }
    const QString &language() const { return m_language; }
    // The shown caption: the title, else the language, else "text".
    QString caption() const { return codeBlockCaption(m_title, m_language); }
    // A new code or language drops the runs and clears the copied flag.
    void setCode(const QString &code, const QString &language, const QString &title);

    bool copied() const { return m_copied; }
    const std::vector<HighlightRun> &runs() const { return m_runs->runs; }
    // Whether the runs are the highlighter's (false while waiting and for uncoloured code).
    bool highlighted() const { return m_runs->highlighted; }
    // Copies the code; on failure shows "复制失败，请重试" for 4 seconds.
    void copy();
    QString buttonText() const;
    QString notice() const { return m_notice; }
    // Where the copy button is.
    QRectF copyButton() const { return codeCopyButton(frame()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void runsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void highlight();
    void relayout();
    CodeFrame frame() const;
    double contentWidth() const { return std::ceil(m_naturalWidth) + 2 * kCodePaddingX + 2; }

    QString m_code;
    QString m_language;
    QString m_title;
    bool m_copied = false;
    QString m_notice;
    quint64 m_noticeSerial = 0;
    quint64 m_request = 0;
    std::shared_ptr<const CodeRuns> m_runs;
    QTextLayout m_layout;
    double m_naturalWidth = 0;
    double m_textHeight = 0;
    double m_scrollX = 0;
};

} // namespace articles
