#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

namespace pixel {

// A dialog drawn as a site card, for the editor's sheets and small dialogs.
class PixelCardDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PixelCardDialog(QWidget *parent = nullptr) : QDialog(parent) {}

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A bottom sheet that asks for the height of its content at its width.
class PixelSheetDialog : public PixelCardDialog
{
    Q_OBJECT

public:
    PixelSheetDialog(QWidget *content, QWidget *parent) : PixelCardDialog(parent), m_content(content) {}
    QSize sizeHint() const override;

private:
    QWidget *m_content;
};

// Shows content in a sheet at the bottom of context's window, over a dimmed layer that closes it
// on a tap beside it: at most 760 wide and heightShare of the window high, content scrolling,
// bottomSpace kept free below it. The sheet owns content and goes when it closes.
PixelCardDialog *showPixelSheet(QWidget *context, QWidget *content, double heightShare = 0.8, int bottomSpace = 12);

// Shows dialog centred over context's window (taking it over) and returns at once; the dialog
// goes when it closes.
void showPixelDialog(QWidget *context, QDialog *dialog, int maxWidth = 480);

// Shows dialog centred over context's window (taking it over) and completes with its result
// once it closed; QDialog::Rejected when the window went first.
QCoro::Task<int> runPixelDialog(QWidget *context, QDialog *dialog);

} // namespace pixel
