#pragma once

#include "asset_library/gallery/gallery_download.h"
#include "core/json.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QNetworkAccessManager;
class QPushButton;

namespace asset_library {

class NativeGalleryImage;

// One gallery picture full size with its title, uploader, date, size and tags, buttons to copy
// its Markdown, open, download and delete it, and browsing through the page's list with the
// arrow keys (wrapping around). Shown inside the window's modal layer.
class NativeGalleryViewer : public QDialog
{
    Q_OBJECT

public:
    struct Config
    {
        core::Json asset;
        QList<core::Json> assets;
        QString siteUrl;
        std::optional<QString> cookie;
        bool manage = false;
        std::function<int(const core::Json &asset)> levelOf;
        std::function<void(const core::Json &asset)> onUploader;
        std::function<QCoro::Task<bool>(core::Json asset)> onCopy;
        std::function<void(const core::Json &asset)> onDelete;
        std::function<bool(const core::Json &asset)> canDelete;
        std::function<bool()> isCurrent;
        GalleryDownloadLimits downloadLimits;
    };

    explicit NativeGalleryViewer(Config config, QWidget *parent = nullptr);
    ~NativeGalleryViewer() override;

    // Shows a viewer over the window of context; it goes when closed.
    static NativeGalleryViewer *open(QWidget *context, Config config);

    const core::Json &selected() const { return m_selected; }
    int index() const;
    bool canBrowse() const;
    void step(int delta);
    QString message() const { return m_message; }
    bool isDownloading() const { return m_downloading; }
    NativeGalleryImage *image() const { return m_image; }

    void download();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    QWidget *buildDetails();
    int imageHeight() const;
    void setMessage(const QString &text);
    void copySelected();
    QCoro::Task<void> runCopy(core::Json asset);
    QCoro::Task<void> runDownload();

    Config m_config;
    core::Json m_selected;
    QPointer<QNetworkAccessManager> m_download;
    QString m_message;
    bool m_downloading = false;
    QBoxLayout *m_body = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_content = nullptr;
    NativeGalleryImage *m_image = nullptr;
    QLabel *m_messageLabel = nullptr;
    QPushButton *m_downloadButton = nullptr;
    QPushButton *m_close = nullptr;
};

} // namespace asset_library
