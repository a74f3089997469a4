#pragma once

#include "articles/code_highlight.h"

#include <QWidget>

#include <memory>

class QLabel;
class QScrollArea;
class QToolButton;

namespace articles {

// A fenced code block: caption bar with a copy button over the coloured code, which scrolls
// sideways. Highlighting runs on the script worker once per code and language (cached); the
// code shows uncoloured until it arrives.
class NativeCodeBlock : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString plainText READ code)

public:
    NativeCodeBlock(const QString &code, const QString &language, const QString &title, QWidget *parent = nullptr);

    const QString &code() const { return m_code; }
    const QString &language() const { return m_language; }
    // The shown caption: the title, else the language, else "text".
    QString caption() const;
    // A new code or language drops the runs and clears the copied flag.
    void setCode(const QString &code, const QString &language, const QString &title);

    bool copied() const { return m_copied; }
    const std::vector<HighlightRun> &runs() const { return *m_runs; }
    // Whether the runs are the highlighter's (false while waiting and for uncoloured code).
    bool highlighted() const { return m_highlighted; }
    // Copies the code; on failure shows "复制失败，请重试" for 4 seconds.
    void copy();
    QString buttonText() const;
    QString notice() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void runsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void highlight();
    void refresh();

    QString m_code;
    QString m_language;
    QString m_title;
    bool m_copied = false;
    bool m_highlighted = false;
    std::shared_ptr<const std::vector<HighlightRun>> m_runs;
    quint64 m_request = 0;
    QLabel *m_caption = nullptr;
    QToolButton *m_button = nullptr;
    QLabel *m_codeLabel = nullptr;
    QScrollArea *m_strip = nullptr;
    QLabel *m_notice = nullptr;
};

} // namespace articles
