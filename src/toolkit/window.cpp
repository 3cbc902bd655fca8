/*
 * Stores the window's size, title and closed and maximised flags, and passes title, close and
 * maximise requests on to the attached host. Before a host attaches, only the flag or title is
 * recorded.
 */
#include "toolkit/window.h"

#include <utility>

namespace tarvella::toolkit {

Window::Window(int width, int height, std::string title)
    : width_(width), height_(height), title_(std::move(title)) {}

void Window::on_resize(int width, int height) {
    width_ = width;
    height_ = height;
}

void Window::set_title(std::string title) {
    title_ = std::move(title);
    if (host_) host_->request_title(title_);
}

void Window::close() {
    closed_ = true;
    if (host_) host_->request_close();
}

void Window::maximize() {
    maximized_ = true;
    if (host_) host_->request_maximize();
}

}  // namespace tarvella::toolkit
