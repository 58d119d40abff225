#include "doorkit/line_input.h"

#include "console/text_console.h"
#include "doorkit/ansi_echo.h"
#include "doorkit/door_keys.h"
#include "doorkit/door_session.h"
#include "doorkit/output_routing.h"

namespace doorkit {

namespace {

constexpr std::uint8_t enterKey = '\r';
constexpr std::uint8_t backspaceKey = 0x08;
constexpr std::uint8_t deleteKey = 0x7F;
constexpr std::uint8_t ctrlX = 0x18;
constexpr std::uint8_t ctrlU = 0x15;
constexpr std::uint8_t firstPrintable = 0x20;
constexpr std::uint8_t lastCodePage = 0xFE;

class LineField {
public:
    explicit LineField(const LineInputOptions& options)
        : m_options(options)
        , m_maxLength(options.maxLength == 0 ? 1 : options.maxLength)
        , m_text(options.initial.truncated(m_maxLength))
    {
    }

    const base::ShortString& text() const { return m_text; }

    void draw() const { writeUserPlain(shown(m_text)); }

    void redrawOnNewLine() const
    {
        writePlain("\r\n");
        draw();
    }

    void take(std::uint8_t key)
    {
        if (key == backspaceKey || key == deleteKey) {
            if (!m_text.empty()) {
                m_text = m_text.copy(1, m_text.length() - 1);
                eraseChars(1);
            }
        } else if (key == ctrlX || key == ctrlU) {
            eraseChars(static_cast<std::uint8_t>(m_text.length()));
            m_text = base::ShortString();
        } else if (fits(key)) {
            base::ShortString added = base::ShortString::ofChar(static_cast<char>(key));
            m_text += added.at(1);
            writeUserPlain(shown(added));
        }
    }

private:
    bool fits(std::uint8_t key) const
    {
        if (m_text.length() >= m_maxLength)
            return false;
        if (m_options.allowed.empty())
            return key >= firstPrintable && key != deleteKey && key <= lastCodePage;
        return m_options.allowed.find(static_cast<char>(key)) != std::string_view::npos;
    }

    base::ShortString shown(const base::ShortString& text) const
    {
        if (m_options.mask == '\0')
            return text;
        return base::ShortString::repeated(m_options.mask, text.length());
    }

    const LineInputOptions& m_options;
    std::uint8_t m_maxLength;
    base::ShortString m_text;
};

} // namespace

base::ShortString readLine(const LineInputOptions& options)
{
    LineField field(options);
    if (doorSession().localMode() && !console::keyboardAttached())
        return field.text();
    field.draw();
    for (;;) {
        std::uint8_t key = readDoorKey();
        if (doorSession().sysopActed) {
            field.redrawOnNewLine();
            continue;
        }
        if (key == 0 || doorSession().cursorKeyRead())
            continue;
        if (key == enterKey) {
            writePlain("\r\n");
            return field.text();
        }
        field.take(key);
    }
}

} // namespace doorkit
