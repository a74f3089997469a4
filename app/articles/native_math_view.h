#pragma once

#include "articles/math_typesetter.h"

#include <QScrollArea>

class QLabel;

namespace articles {

// Display math: typeset by KaTeX and painted centred, scrolling sideways when wider than the
// article. Over-long TeX shows as monospace source; TeX that KaTeX refuses shows its source in
// the error colour.
class NativeMathView : public QScrollArea
{
    Q_OBJECT
    Q_PROPERTY(QString plainText READ tex)

public:
    enum class State { Waiting, Typeset, Failed, TooLong };

    explicit NativeMathView(const QString &tex, QWidget *parent = nullptr);

    const QString &tex() const { return m_tex; }
    State state() const { return m_state; }
    // The typeset boxes, or null unless typeset.
    const TypesetMath *math() const { return m_math.get(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void typeset();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void show(std::shared_ptr<const TypesetMath> math);
    void placeCanvas();

    QString m_tex;
    State m_state = State::Waiting;
    std::shared_ptr<const TypesetMath> m_math;
    QWidget *m_canvas = nullptr;
    QLabel *m_source = nullptr;
};

} // namespace articles
