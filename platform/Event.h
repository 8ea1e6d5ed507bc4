#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zarvel {

// Ends a listener's registration when it goes out of scope (or on reset()).
// Safe to outlive the event it belongs to.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
    Subscription(Subscription&& other) noexcept
        : disconnect_(std::exchange(other.disconnect_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            disconnect_ = std::exchange(other.disconnect_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (disconnect_) std::exchange(disconnect_, {})();
    }

private:
    std::function<void()> disconnect_;
};

// An event raised by an object to every listener, synchronously and in registration order.
// Arguments declared as references reach the listeners as references, so a listener may change
// them and the raiser reads the change back (a continue flag, for instance).
// A listener may connect or disconnect listeners, or destroy the event's owner, while the
// event is being raised: listeners removed during a raise are not called afterwards.
template <class... Args>
class Event {
public:
    using Listener = std::function<void(Args...)>;

    [[nodiscard]] Subscription connect(Listener fn) {
        const int id = state_->nextId++;
        state_->entries.push_back({id, std::make_shared<Listener>(std::move(fn))});
        std::weak_ptr<State> weak = state_;
        return Subscription([weak, id] {
            if (auto state = weak.lock()) {
                std::erase_if(state->entries, [id](const Slot& s) { return s.id == id; });
            }
        });
    }

    void raise(Args... args) const {
        // Hold the state and a snapshot: a listener may release the event's owner.
        std::shared_ptr<State> state = state_;
        const std::vector<Slot> snapshot = state->entries;
        for (const Slot& slot : snapshot) {
            const bool stillConnected = std::any_of(state->entries.begin(), state->entries.end(),
                                                    [&](const Slot& s) { return s.id == slot.id; });
            if (stillConnected) (*slot.fn)(std::forward<Args>(args)...);
        }
    }

    std::size_t listenerCount() const { return state_->entries.size(); }

private:
    struct Slot {
        int id;
        std::shared_ptr<Listener> fn;
    };
    struct State {
        std::vector<Slot> entries;
        int nextId = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace zarvel
