/*
 * Keeps messages oldest first; a push beyond the capacity drops from the front.
 */
#include "fleet/EventFeed.h"

namespace zqx {

bool EventQueue::Push(std::string message) {
  messages_.push_back(std::move(message));
  // With a capacity of 0, the message just pushed is dropped.
  if (messages_.size() <= capacity_) return false;
  messages_.pop_front();
  return true;
}

void EventQueue::PushFront(std::string message) { messages_.push_front(std::move(message)); }

std::string EventQueue::Pop() {
  std::string message = std::move(messages_.front());
  messages_.pop_front();
  return message;
}

}  // namespace zqx
