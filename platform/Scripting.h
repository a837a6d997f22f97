#pragma once
// Inter-application scripting events: a small descriptor model of our own and the
// interface that sends events to other processes. The model follows the platform's
// descriptors closely enough that a real implementation converts it one to one, and
// an implementation without that transport can read an event's descriptors and
// answer it in its own way.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace brelo {

// A four-character code, big-endian: fourCC("core") is 0x636F7265.
using FourCC = std::uint32_t;

constexpr FourCC fourCC(const char (&code)[5]) noexcept
{
    return static_cast<FourCC>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<FourCC>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<FourCC>(static_cast<unsigned char>(code[2])) << 8 |
           static_cast<FourCC>(static_cast<unsigned char>(code[3]));
}
static_assert(fourCC("core") == 0x636F7265);

// The descriptor types of the model.
namespace descriptorType {
inline constexpr FourCC null = fourCC("null");
inline constexpr FourCC record = fourCC("reco");
inline constexpr FourCC typeCode = fourCC("type");
inline constexpr FourCC enumeration = fourCC("enum");
inline constexpr FourCC int32 = fourCC("long");
inline constexpr FourCC text = fourCC("utxt");
inline constexpr FourCC processTarget = fourCC("kpid");
inline constexpr FourCC objectSpecifier = fourCC("obj ");
inline constexpr FourCC event = fourCC("aevt");
} // namespace descriptorType

// Keywords of an object specifier's fields.
namespace objectKeyword {
inline constexpr FourCC want = fourCC("want"); // desired class, a type code
inline constexpr FourCC form = fourCC("form"); // key form, an enumeration
inline constexpr FourCC seld = fourCC("seld"); // key data, any descriptor
inline constexpr FourCC from = fourCC("from"); // container: null, an object specifier or a target
} // namespace objectKeyword

// Send options, combined with |.
namespace sendOption {
inline constexpr std::int32_t waitReply = 0x3;
inline constexpr std::int32_t neverInteract = 0x10;
// Where the user has not consented to automation, the send fails at once instead of
// showing a prompt.
inline constexpr std::int32_t doNotPromptForConsent = 0x20000;
} // namespace sendOption

// The class and id of the event that asks an application for an object's data.
namespace getDataEvent {
inline constexpr FourCC eventClass = fourCC("core");
inline constexpr FourCC eventId = fourCC("getd");
} // namespace getDataEvent

// Parameters of an event and of its reply.
namespace eventKeyword {
inline constexpr FourCC directObject = fourCC("----"); // what the event is about; the reply's value
inline constexpr FourCC errorNumber = fourCC("errn");  // the reply's error, a 32-bit integer
} // namespace eventKeyword

// Desired classes and key forms of object specifiers.
namespace objectClass {
inline constexpr FourCC window = fourCC("cwin");
inline constexpr FourCC property = fourCC("prop");
} // namespace objectClass
namespace keyForm {
inline constexpr FourCC index = fourCC("indx");    // key data: a 32-bit integer, 1 for the first
inline constexpr FourCC property = fourCC("prop"); // key data: the property's type code
} // namespace keyForm

// The class and id of a reply event.
namespace answerEvent {
inline constexpr FourCC eventClass = fourCC("aevt");
inline constexpr FourCC eventId = fourCC("ansr");
} // namespace answerEvent

inline constexpr std::int16_t autoGenerateReturnId = -1;
inline constexpr std::int32_t anyTransactionId = 0;

// A plain value: copies are independent. The default descriptor is the null descriptor.
class Descriptor {
public:
    // A keyed field of a record or an object specifier, or a parameter of an event.
    using Field = std::pair<FourCC, Descriptor>;

    Descriptor() = default;

    static Descriptor null() { return {}; }
    static Descriptor record() { return Descriptor(descriptorType::record); }
    static Descriptor typeCode(FourCC code) { return Descriptor(descriptorType::typeCode, code); }
    static Descriptor enumeration(FourCC code) { return Descriptor(descriptorType::enumeration, code); }
    static Descriptor int32(std::int32_t value) { return Descriptor(descriptorType::int32, 0, value); }
    static Descriptor text(std::string value)
    {
        Descriptor result(descriptorType::text);
        result.m_text = std::move(value);
        return result;
    }
    // Addresses the process with this identifier.
    static Descriptor processTarget(std::int32_t pid) { return Descriptor(descriptorType::processTarget, 0, pid); }
    // An event without parameters.
    static Descriptor event(FourCC eventClass, FourCC eventId, Descriptor target, std::int16_t returnId,
                            std::int32_t transactionId)
    {
        Descriptor result(descriptorType::event, eventClass, transactionId);
        result.m_eventId = eventId;
        result.m_returnId = returnId;
        result.m_target = std::make_shared<const Descriptor>(std::move(target));
        return result;
    }

    FourCC type() const noexcept { return m_type; }

    // Sets a record's field; a field with the same keyword is replaced where it stands.
    // Descriptors of other types ignore the call.
    void setDescriptor(FourCC keyword, Descriptor value)
    {
        if (m_type == descriptorType::record) {
            put(keyword, std::move(value));
        }
    }
    // A field of a record or an object specifier; nullptr when there is none. The pointer
    // is valid while this descriptor lives unchanged.
    const Descriptor* descriptor(FourCC keyword) const
    {
        return m_type == descriptorType::record || m_type == descriptorType::objectSpecifier ? find(keyword) : nullptr;
    }

    // Sets an event's parameter, replacing one with the same keyword. Descriptors of
    // other types ignore the call.
    void setParam(FourCC keyword, Descriptor value)
    {
        if (m_type == descriptorType::event) {
            put(keyword, std::move(value));
        }
    }
    // A parameter of an event; nullptr when there is none.
    const Descriptor* param(FourCC keyword) const { return m_type == descriptorType::event ? find(keyword) : nullptr; }

    // The fields of a record or an object specifier, or the parameters of an event, in
    // the order they were first set.
    const std::vector<Field>& fields() const noexcept { return m_fields; }

    // A copy of this descriptor as the given type, or nothing when the model knows no
    // such coercion. Every descriptor coerces to its own type. A record coerces to an
    // object specifier when its fields are exactly want (a type code), form (an
    // enumeration), seld (anything) and from (null, an object specifier or a process
    // target), in any order.
    std::optional<Descriptor> coerce(FourCC toType) const
    {
        if (toType == m_type) {
            return *this;
        }
        if (toType == descriptorType::objectSpecifier && isObjectSpecifierRecord()) {
            Descriptor result = *this;
            result.m_type = descriptorType::objectSpecifier;
            return result;
        }
        return std::nullopt;
    }

    // The code of a type-code or enumeration descriptor.
    std::optional<FourCC> typeCodeValue() const { return codeOf(descriptorType::typeCode); }
    std::optional<FourCC> enumCodeValue() const { return codeOf(descriptorType::enumeration); }
    // The value of a 32-bit integer descriptor; nothing for other types.
    std::optional<std::int32_t> int32Value() const
    {
        return m_type == descriptorType::int32 ? std::optional<std::int32_t>(m_number) : std::nullopt;
    }
    // The text of a text descriptor; nothing for other types.
    std::optional<std::string> stringValue() const
    {
        return m_type == descriptorType::text ? std::optional<std::string>(m_text) : std::nullopt;
    }
    // The process identifier of a process target.
    std::optional<std::int32_t> processIdentifier() const
    {
        return m_type == descriptorType::processTarget ? std::optional<std::int32_t>(m_number) : std::nullopt;
    }

    // Attributes of an event; zero (and nullptr for the target) for other types.
    FourCC eventClass() const noexcept { return m_type == descriptorType::event ? m_code : 0; }
    FourCC eventId() const noexcept { return m_eventId; }
    const Descriptor* target() const noexcept { return m_target.get(); }
    std::int16_t returnId() const noexcept { return m_returnId; }
    std::int32_t transactionId() const noexcept { return m_type == descriptorType::event ? m_number : 0; }

    // Equal type, value, attributes and fields (in order).
    friend bool operator==(const Descriptor& a, const Descriptor& b)
    {
        const bool sameTarget = a.m_target == b.m_target || (a.m_target && b.m_target && *a.m_target == *b.m_target);
        return a.m_type == b.m_type && a.m_code == b.m_code && a.m_eventId == b.m_eventId && a.m_number == b.m_number &&
               a.m_returnId == b.m_returnId && a.m_text == b.m_text && a.m_fields == b.m_fields && sameTarget;
    }

private:
    explicit Descriptor(FourCC type, FourCC code = 0, std::int32_t number = 0)
        : m_type(type), m_code(code), m_number(number)
    {}

    const Descriptor* find(FourCC keyword) const
    {
        for (const Field& field : m_fields) {
            if (field.first == keyword) {
                return &field.second;
            }
        }
        return nullptr;
    }

    void put(FourCC keyword, Descriptor value)
    {
        for (Field& field : m_fields) {
            if (field.first == keyword) {
                field.second = std::move(value);
                return;
            }
        }
        m_fields.emplace_back(keyword, std::move(value));
    }

    std::optional<FourCC> codeOf(FourCC type) const
    {
        return m_type == type ? std::optional<FourCC>(m_code) : std::nullopt;
    }

    bool isObjectSpecifierRecord() const
    {
        if (m_type != descriptorType::record || m_fields.size() != 4) {
            return false;
        }
        const Descriptor* want = find(objectKeyword::want);
        const Descriptor* form = find(objectKeyword::form);
        const Descriptor* from = find(objectKeyword::from);
        if (!want || !form || !from || !find(objectKeyword::seld)) {
            return false;
        }
        const FourCC container = from->type();
        return want->type() == descriptorType::typeCode && form->type() == descriptorType::enumeration &&
               (container == descriptorType::null || container == descriptorType::objectSpecifier ||
                container == descriptorType::processTarget);
    }

    FourCC m_type = descriptorType::null;
    FourCC m_code = 0;         // type or enumeration code; an event's class
    FourCC m_eventId = 0;      // an event's id
    std::int32_t m_number = 0; // integer value, process identifier or transaction id
    std::int16_t m_returnId = 0;
    std::string m_text;
    std::vector<Field> m_fields;
    // Shared and never changed after construction, so copies stay independent values.
    std::shared_ptr<const Descriptor> m_target;
};

// A send that produced no reply, with the platform's error number unchanged.
struct ScriptingError {
    std::intptr_t code = 0;

    friend bool operator==(const ScriptingError&, const ScriptingError&) = default;
};

// The reply event, or the error that took its place.
using SendResult = std::variant<Descriptor, ScriptingError>;

// Sends scripting events to other processes. Implementations must allow
// requestPermission on one thread while send runs on another.
class Scripting {
public:
    virtual ~Scripting() = default;

    // Sends the event to its target and, with sendOption::waitReply, waits for the reply
    // on the calling thread for at most timeoutSeconds. Returns the reply, whose
    // parameters carry the answer (an "errn" integer when the target reports an error),
    // or the error number when no reply came: the timeout passed (-1712), the target
    // is gone or cannot be reached, or the user has not permitted automation.
    virtual SendResult send(const Descriptor& event, std::int32_t options, double timeoutSeconds) = 0;

    // The target descriptor that addresses the process, or nothing when the platform
    // cannot address it. Never blocks.
    virtual std::optional<Descriptor> processTarget(std::int32_t pid) const = 0;

    // The platform's automation-permission status for sending events of this class and
    // id to the target: 0 when permitted, otherwise the platform's number unchanged.
    // With askIfNeeded it may show the system's consent prompt and block until the user
    // answers, so it must never be called on the user-interface thread.
    virtual std::int32_t requestPermission(const Descriptor& target, FourCC eventClass, FourCC eventId,
                                           bool askIfNeeded) = 0;

    // Whether events will be sent from now on. Where the platform answers them only once
    // something of the desktop is switched on, it switches that on, remembering what it
    // changed, and with false puts back what it changed, also what an earlier run changed.
    // Returns at once: the work is done on the implementation's own thread, the last
    // wish winning.
    virtual void keepReady(bool wanted) = 0;
};

} // namespace brelo
