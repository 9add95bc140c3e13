#pragma once
// An unbounded channel between threads: any number of senders, one receiver. Either end notices
// when the other side is gone, which is how workers learn that nobody waits for them any more.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qm {

namespace channel_detail {

template <class T>
struct State {
    std::mutex mutex;
    std::deque<T> queue;
    int senders = 1;
    bool receiver = true;
};

}  // namespace channel_detail

enum class Recv : unsigned char { Value, Empty, Closed };

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<channel_detail::State<T>> s) : state_(std::move(s)) {}
    Sender(const Sender& o) : state_(o.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // False when the receiver is gone; the value is then dropped.
    bool send(T value) {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver) return false;
        state_->queue.push_back(std::move(value));
        return true;
    }

    void reset() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        state_.reset();
    }

private:
    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> s) : state_(std::move(s)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& o) noexcept : state_(std::move(o.state_)) {}
    Receiver& operator=(Receiver&& o) noexcept {
        if (this != &o) {
            reset();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~Receiver() { reset(); }

    // Never blocks. Closed means empty with every sender gone.
    Recv try_recv(std::optional<T>& out) {
        out.reset();
        if (!state_) return Recv::Closed;
        std::lock_guard lock(state_->mutex);
        if (!state_->queue.empty()) {
            out.emplace(std::move(state_->queue.front()));
            state_->queue.pop_front();
            return Recv::Value;
        }
        return state_->senders > 0 ? Recv::Empty : Recv::Closed;
    }

    void reset() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver = false;
            state_->queue.clear();
        }
        state_.reset();
    }

private:
    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto s = std::make_shared<channel_detail::State<T>>();
    return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace qm
