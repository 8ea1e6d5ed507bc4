#pragma once

#include <optional>
#include <utility>
#include <variant>

// What every fallible operation of the program gives back: its value or the failure that stopped
// it (OrFailure), or, where there is no value to give, nothing or the failure (MaybeFailure).
// Each layer names its own failure type (the records' reason, the command line's exit status and
// message, a network address's reason); the shape and the way to read it are the same everywhere.
//
// Both are [[nodiscard]]: a caller that drops a result without looking at it does not compile,
// so a failure cannot pass unnoticed. They are a std::variant and a std::optional underneath,
// so std::get, std::get_if, std::holds_alternative and std::visit read them as before.
namespace zarvel {

template <class T, class F>
class [[nodiscard]] OrFailure : public std::variant<T, F> {
public:
    using std::variant<T, F>::variant;
};

template <class F>
class [[nodiscard]] MaybeFailure : public std::optional<F> {
public:
    using std::optional<F>::optional;
};

// The failure of a result, or null when it holds its value.
template <class T, class F>
const F* failureIn(const OrFailure<T, F>& result) {
    return std::get_if<F>(&result);
}

// The failure, or null when there was none.
template <class F>
const F* failureIn(const MaybeFailure<F>& result) {
    return result ? &*result : nullptr;
}

}  // namespace zarvel
