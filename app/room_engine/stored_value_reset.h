#pragma once

#include "core/device_room_storage.h"
#include "core/failures.h"
#include "core/json.h"
#include "room_engine/room_engine_logging.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <type_traits>

namespace room_engine {

// What the room's reset notice calls each stored value of a scope.
namespace stored_value {
inline const QString kSettings = QStringLiteral("本地设置");
inline const QString kHistory = QStringLiteral("聊天记录");
inline const QString kComposer = QStringLiteral("输入框草稿");
inline const QString kImage = QStringLiteral("图片草稿");
inline const QString kPendingId = QStringLiteral("待发送消息编号");
inline const QString kRecording = QStringLiteral("待写入日记的对话");
inline const QString kWorkspace = QStringLiteral("房间资料");
inline const QString kMemoryChoice = QStringLiteral("记忆存放方式");
inline const QString kMemories = QStringLiteral("本机记忆");
inline const QString kDiary = QStringLiteral("本机日记存档");
} // namespace stored_value

// Whether a read failed because the stored value itself is damaged (not JSON, cut short, of the
// wrong kind), as opposed to the store or the keychain failing.
bool isDamagedValue(const std::exception_ptr &failure);

// A stored JSON object, or list: "" reads as an empty one; text that is not JSON, or JSON of the
// other shape, throws core::FormatError with damagedMessage.
core::Json storedObject(const QString &text, const QString &damagedMessage);
core::Json storedList(const QString &text, const QString &damagedMessage);

// The room's line once damaged values were set aside: "聊天记录、本机记忆已损坏，已另存并重置".
QString storedValuesResetNotice(const QStringList &names);

// Reads a stored value with read(). A damaged value is set aside with setAside() (kept under
// another key), name is added to reset and read() runs again on the freed key; other failures,
// and one to set the value aside, reach the caller. Both callables must stay valid throughout.
template<typename Read, typename SetAside>
auto readOrSetAside(Read read, SetAside setAside, QString name, QStringList &reset) -> std::invoke_result_t<Read &>
{
    std::exception_ptr failure;
    try {
        auto value = co_await read();
        co_return value;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isDamagedValue(failure))
        std::rethrow_exception(failure);
    core::logFailure(lcRoomEngine(), QtWarningMsg, "damaged stored value set aside", failure);
    co_await setAside();
    if (!reset.contains(name))
        reset.append(name);
    auto fresh = co_await read();
    co_return fresh;
}

// readOrSetAside for the draft of key, decoded by decode (a draft that is not text is damaged).
template<typename Decode>
auto readDraftOrReset(core::DeviceRoomStorage &storage, QString key, QString name, QStringList &reset, Decode decode)
    -> QCoro::Task<std::invoke_result_t<Decode &, const QString &>>
{
    using Value = std::invoke_result_t<Decode &, const QString &>;
    const auto read = [&storage, &key, &decode]() -> QCoro::Task<Value> {
        const QString text = co_await storage.checkedDraft(key);
        co_return decode(text);
    };
    const auto setAside = [&storage, &key] { return storage.setAsideDraft(key); };
    Value value = co_await readOrSetAside(read, setAside, name, reset);
    co_return value;
}

} // namespace room_engine
