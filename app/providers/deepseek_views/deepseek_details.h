#pragma once

#include "core/json.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace providers {

class LlmClient;

// What DeepSeek's application interface added to one reply, under it in the transcript: the files
// sent with the turn, the cited sources and a note when the reply was cut at the length limit;
// under the reply being streamed also the model's thinking and the number of search and reading
// steps, as they arrive. Shows nothing when there is nothing of that.
class DeepseekDetails : public QWidget
{
    Q_OBJECT

public:
    // siteUrl: the site address sources are opened against; client: the room's chat client,
    // whose current DeepSeek reply is shown while streaming; details: the stored turn's
    // {"user", "assistant"} metadata records, or none.
    DeepseekDetails(QString siteUrl, QPointer<const LlmClient> client, std::optional<core::Json> details,
                    bool streaming, QWidget *parent = nullptr);

    // Builds the content anew from the inputs; the room screen calls it at every refresh of the
    // reply being streamed. Open sections stay open.
    void build();
    bool isStreaming() const { return m_streaming; }
    // Nothing to show: the view takes no room.
    bool isEmpty() const { return !m_content; }

signals:
    // A source was tapped; the room screens open url against siteUrl in the system browser.
    void sourceActivated(const QString &siteUrl, const QString &url);

private:
    QWidget *fileChips(const core::Json &files);
    QWidget *section(const QString &key, const QString &title, QWidget *content);

    QString m_siteUrl;
    QPointer<const LlmClient> m_client;
    std::optional<core::Json> m_details;
    bool m_streaming;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    QHash<QString, bool> m_expanded;
};

} // namespace providers
