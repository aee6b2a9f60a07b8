#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Entities/Attachments/FileAttachment.h"

namespace korvel {

// A file of a message in its bubble: the name, which downloads and opens the
// file, and while that runs or after it failed a line with the progress
// ("1.2 of 4.8 MB", a bar, Cancel) or the reason (Try again, Show in folder).
class FileAttachmentView : public Gtk::Box {
public:
    explicit FileAttachmentView(FileAttachment attachment);
    ~FileAttachmentView() override;

    Gtk::Button& button() { return button_; }
    // The state line as shown (tests): the text and the action's label, empty when hidden.
    std::string statusText() const { return info_.get_visible() ? info_.get_text() : ""; }
    std::string actionLabel() const { return action_.get_visible() ? action_.get_label() : ""; }
    Gtk::Button& actionButton() { return action_; }
    const Gtk::ProgressBar& progressBar() const { return bar_; }

    // What a drag out of the bubble carries: the downloaded file's address
    // (text/uri-list). Downloads the file first where needed, waiting for it;
    // empty when that fails.
    std::vector<std::string> dragUris();

    // "1.2 of 4.8 MB" in the interface's language; "1.2 MB" without a total.
    static std::string progressText(std::uint64_t received, std::uint64_t total);

private:
    void refresh();
    void onAction();

    FileAttachment attachment_;
    std::string id_;
    Gtk::Button button_;
    Gtk::Label name_;
    Gtk::Box line_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::ProgressBar bar_;
    Gtk::Label info_;
    Gtk::Button action_;
    sigc::connection changed_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The line under a message whose files are being sent: how far the upload
// is, in the files' own bytes ("1.2 of 4.8 MB"), with a bar and Cancel.
// Hidden until the first bytes went out.
class UploadProgressView : public Gtk::Box {
public:
    explicit UploadProgressView(std::int64_t entryId);
    ~UploadProgressView() override;

    std::string statusText() const { return get_visible() ? info_.get_text() : ""; }
    Gtk::Button& cancelButton() { return cancel_; }
    const Gtk::ProgressBar& progressBar() const { return bar_; }

private:
    void refresh();

    std::int64_t entryId_;
    Gtk::ProgressBar bar_;
    Gtk::Label info_;
    Gtk::Button cancel_;
    sigc::connection progressed_;
};

}  // namespace korvel
