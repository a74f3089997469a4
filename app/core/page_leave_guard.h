#pragma once

namespace core {

// A page with a say in the back action (the back key, the mouse's back button) that would close
// it: it may move within itself, or ask a question, instead of closing at once.
class PageLeaveGuard
{
public:
    virtual ~PageLeaveGuard() = default;

    // True lets the page close now. False means the page took the request over and closes
    // itself later if it decides to.
    virtual bool canLeave() = 0;

protected:
    PageLeaveGuard() = default;
    PageLeaveGuard(const PageLeaveGuard &) = default;
    PageLeaveGuard &operator=(const PageLeaveGuard &) = default;
};

} // namespace core
