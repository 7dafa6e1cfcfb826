// encoder_queue.h — pictures handed from the frame loop to an encoder's own thread, as the
// recorders use it: at most a bounded number wait (a frame loop that runs ahead of its encoder
// waits for it), and the buffers of pictures encoded are handed out again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

template <class Item>
class EncoderQueue {
  public:
    explicit EncoderQueue(size_t max_waiting) : max_waiting_(max_waiting) {}
    ~EncoderQueue() { stop(); }
    EncoderQueue(const EncoderQueue&) = delete;
    EncoderQueue& operator=(const EncoderQueue&) = delete;

    // Starts the thread: encode is called there for every item handed over, in order.
    void start(std::function<void(Item&)> encode) {
        encode_ = std::move(encode);
        worker_ = std::thread([this] { run(); });
    }

    // A buffer for the next item: one already encoded, else a new one.
    std::unique_ptr<Item> take_spare() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.empty()) return std::make_unique<Item>();
        auto item = std::move(spare_.back());
        spare_.pop_back();
        return item;
    }

    // Queues item for the thread, first waiting while the queue is full; once given up, the
    // item is dropped and nothing waits.
    void hand_over(std::unique_ptr<Item> item) {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return waiting_.size() < max_waiting_ || given_up_; });
        if (given_up_) return;
        waiting_.push_back(std::move(item));
        work_.notify_one();
    }

    // Nothing more is queued (the output failed): a frame loop waiting for room goes on.
    void give_up() {
        std::lock_guard<std::mutex> lock(mutex_);
        given_up_ = true;
        room_.notify_all();
    }

    // Every item queued is encoded, then the thread ends.
    void stop() {
        if (!worker_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        work_.notify_one();
        worker_.join();
    }

  private:
    void run() {
        for (;;) {
            std::unique_ptr<Item> item;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
                if (waiting_.empty()) return;
                item = std::move(waiting_.front());
                waiting_.pop_front();
                room_.notify_one();
            }
            encode_(*item);
            std::lock_guard<std::mutex> lock(mutex_);
            spare_.push_back(std::move(item));
        }
    }

    const size_t max_waiting_;
    std::function<void(Item&)> encode_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable work_, room_;
    std::deque<std::unique_ptr<Item>> waiting_;
    std::vector<std::unique_ptr<Item>> spare_;
    bool closing_ = false;
    bool given_up_ = false;
};

}  // namespace platform
