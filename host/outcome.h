// What a host function that can fail gives back: its value, or a failure whose text
// tells the sysop what went wrong, naming the setting, file, device or line it was
// about. Every host error takes this one shape, so the composition root reports them
// all the same way.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace host {

struct Failure {
    std::string text;
};

template<typename Value> class Outcome {
public:
    // From anything the value is made of (a std::unique_ptr of a derived class, say).
    template<std::convertible_to<Value> From>
    Outcome(From&& value)
        : m_state(std::in_place_index<0>, std::forward<From>(value))
    {
    }
    Outcome(Failure failure)
        : m_state(std::in_place_index<1>, std::move(failure))
    {
    }
    // From the outcome of a more particular kind (a derived class's std::unique_ptr).
    template<std::convertible_to<Value> Other>
    Outcome(Outcome<Other>&& other)
        : m_state(converted(std::move(other)))
    {
    }

    bool ok() const { return m_state.index() == 0; }
    // Only when ok().
    Value& value() { return std::get<0>(m_state); }
    const Value& value() const { return std::get<0>(m_state); }
    // Only when not ok().
    const Failure& failure() const { return std::get<1>(m_state); }

private:
    using State = std::variant<Value, Failure>;

    template<typename Other> static State converted(Outcome<Other>&& other)
    {
        if (other.ok())
            return State(std::in_place_index<0>, std::move(other.value()));
        return State(std::in_place_index<1>, other.failure());
    }

    State m_state;
};

// A step that gives nothing back but may fail.
template<> class Outcome<void> {
public:
    Outcome() = default;
    Outcome(Failure failure)
        : m_failure(std::move(failure))
    {
    }

    bool ok() const { return !m_failure.has_value(); }
    // Only when not ok().
    const Failure& failure() const { return *m_failure; }

private:
    std::optional<Failure> m_failure;
};

} // namespace host
