#pragma once

#include "kit_memory.h"

#include <cstddef>
#include <string_view>

namespace puppet_kit {

// A small JSON document in the kit's memory, for the spring files. Strict: one value, no
// trailing text, no duplicate member names, at most kMaxMembers members per object and
// nesting at most kMaxDepth deep.
class KitJson
{
public:
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    static constexpr int kMaxDepth = 32;
    static constexpr std::size_t kMaxMembers = 256;

    struct Member;

    Kind kind() const { return m_kind; }
    bool isNumber() const { return m_kind == Kind::Number; }
    bool isString() const { return m_kind == Kind::String; }
    bool isArray() const { return m_kind == Kind::Array; }
    bool isObject() const { return m_kind == Kind::Object; }
    double number() const { return m_number; }
    bool boolean() const { return m_boolean; }
    std::string_view text() const { return {m_text.data(), m_text.size()}; }
    const KitVector<KitJson> &items() const { return m_items; }
    const KitVector<Member> &members() const { return m_members; }
    // Null when this is not an object or has no such member.
    const KitJson *member(std::string_view name) const;

    // False when the text is not one well-formed JSON value.
    static bool parse(const char *text, std::size_t length, KitJson &out);

private:
    friend class KitJsonParser;
    Kind m_kind = Kind::Null;
    bool m_boolean = false;
    double m_number = 0;
    KitVector<char> m_text;
    KitVector<KitJson> m_items;
    KitVector<Member> m_members;
};

struct KitJson::Member
{
    KitVector<char> name;
    KitJson value;
};

} // namespace puppet_kit
