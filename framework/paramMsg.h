#pragma once

namespace Orvex {

// The parameter record of a notification. The notifying party owns it; every
// handler of a walk sees the value the handlers before it left.
struct paramMsg {
  void* subject = nullptr;  // the host object the notification is about
  double value = 0.0;       // carried to the handlers and back
};

}  // namespace Orvex
