#include "Views/FileAttachmentView.h"

#include <cstdio>

#include "EntityManagers/EntityManager.h"
#include "EntityManagers/OutboxManager.h"
#include "Service/FileDownloads.h"
#include "Views/Accessibility.h"
#include "Views/ChatStyle.h"
#include "Views/DisplayText.h"
#include "Views/Style.h"
#include "Views/UiTexts.h"

namespace korvel {

namespace {

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(bytes) / 1e6);
    std::string out = text;
    if (std::size_t dot = out.find('.'); dot != std::string::npos) out.replace(dot, 1, uiText(Txt::fileDecimalPoint));
    return out;
}

Txt failureText(DownloadFailure failure) {
    switch (failure) {
        case DownloadFailure::unreachable: return Txt::fileFailedUnreachable;
        case DownloadFailure::refused: return Txt::fileFailedRefused;
        case DownloadFailure::diskFull: return Txt::fileFailedDiskFull;
        default: return Txt::fileFailedNotWritten;
    }
}

}  // namespace

std::string FileAttachmentView::progressText(std::uint64_t received, std::uint64_t total) {
    if (!total) return megabytes(received) + uiText(Txt::fileMegabytes);
    return megabytes(received) + uiText(Txt::fileProgressOf) + megabytes(total) + uiText(Txt::fileMegabytes);
}

FileAttachmentView::FileAttachmentView(FileAttachment attachment)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), attachment_(std::move(attachment)), id_(attachment_.fileHash.value_or("")) {
    name_.set_text("📎 " + withoutBidiControls(attachment_.filename.value_or("")));
    setTextStyle(name_, TextStyles::chatMessageLink);
    name_.set_xalign(0);
    name_.set_line_wrap(true);
    name_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    button_.add(name_);
    button_.set_relief(Gtk::RELIEF_NONE);
    // No inner spacing: the name starts where the message text does.
    addChatClass(button_, "chat-flat");
    button_.set_size_request(28, 28);
    button_.set_halign(Gtk::ALIGN_START);
    button_.get_style_context()->add_class("file-button");
    button_.signal_clicked().connect([this] { EntityManager::instance().openFileUrl(attachment_); });
    // Dragged to the file manager or the desktop: the downloaded file.
    button_.drag_source_set({Gtk::TargetEntry("text/uri-list")}, Gdk::BUTTON1_MASK, Gdk::ACTION_COPY);
    button_.drag_source_set_icon("text-x-generic");
    button_.signal_drag_begin().connect([this](const Glib::RefPtr<Gdk::DragContext>&) {
        // Started now, so it is there (or nearly) by the drop.
        if (FileDownloads::instance().state(id_).phase != FileDownloadState::Phase::done)
            EntityManager::instance().requestFile(attachment_, FileIntent::fetchOnly);
    });
    button_.signal_drag_data_get().connect(
        [this](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& selection, guint, guint) {
            std::vector<Glib::ustring> uris;
            for (const std::string& uri : dragUris()) uris.emplace_back(uri);
            if (!uris.empty()) selection.set_uris(uris);
        });
    pack_start(button_, Gtk::PACK_SHRINK);

    bar_.set_valign(Gtk::ALIGN_CENTER);
    bar_.set_size_request(px(currentTheme().scaledSize(96)), -1);
    setAccessibleName(bar_, uiText(Txt::fileDownloading));
    setTextStyle(info_, TextStyles::chatDate);
    info_.set_xalign(0);
    info_.set_line_wrap(true);
    action_.set_relief(Gtk::RELIEF_NONE);
    addChatClass(action_, "chat-flat");
    action_.get_style_context()->add_class("file-button");
    action_.signal_clicked().connect([this] { onAction(); });
    line_.set_spacing(px(currentTheme().scaledSize(8)));
    line_.pack_start(bar_, Gtk::PACK_SHRINK);
    line_.pack_start(info_, Gtk::PACK_SHRINK);
    line_.pack_start(action_, Gtk::PACK_SHRINK);
    pack_start(line_, Gtk::PACK_SHRINK);
    show_all_children();
    line_.set_no_show_all(true);

    changed_ = FileDownloads::instance().changed.connect([this](const std::string& id) {
        if (id == id_) refresh();
    });
    refresh();
}

FileAttachmentView::~FileAttachmentView() {
    *alive_ = false;
    changed_.disconnect();
}

std::vector<std::string> FileAttachmentView::dragUris() {
    using Phase = FileDownloadState::Phase;
    auto& downloads = FileDownloads::instance();
    const std::string id = id_;
    if (downloads.state(id).phase != Phase::done || !g_file_test(downloads.state(id).path.c_str(), G_FILE_TEST_EXISTS))
        EntityManager::instance().requestFile(attachment_, FileIntent::fetchOnly);
    // The drop target asks now and waits for the answer: the download runs
    // on while it waits, up to the drop's own patience.
    const gint64 until = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    std::shared_ptr<bool> alive = alive_;
    while (downloads.state(id).phase == Phase::running && g_get_monotonic_time() < until)
        g_main_context_iteration(nullptr, TRUE);
    if (!*alive || downloads.state(id).phase != Phase::done) return {};
    gchar* uri = g_filename_to_uri(downloads.state(id).path.c_str(), nullptr, nullptr);
    if (!uri) return {};
    std::vector<std::string> uris{uri};
    g_free(uri);
    return uris;
}

void FileAttachmentView::refresh() {
    const FileDownloadState& state = FileDownloads::instance().state(id_);
    using Phase = FileDownloadState::Phase;
    bool shown = true;
    bar_.set_visible(state.phase == Phase::running);
    if (state.phase == Phase::running) {
        info_.set_text(progressText(state.received, state.total));
        if (state.total)
            bar_.set_fraction(double(state.received) / double(state.total));
        else
            bar_.pulse();
        action_.set_label(uiText(Txt::cancel));
    } else if (state.phase == Phase::failed) {
        info_.set_text(uiText(failureText(state.failure)));
        action_.set_label(uiText(Txt::fileTryAgain));
    } else if (state.phase == Phase::done && state.programType) {
        info_.set_text(uiText(Txt::fileIsProgram) + " (" + *state.programType + ")");
        action_.set_label(uiText(Txt::fileShowInFolder));
    } else if (state.phase == Phase::done && state.noApplication) {
        info_.set_text(uiText(Txt::fileNoApplication));
        action_.set_label(uiText(Txt::fileShowInFolder));
    } else {
        shown = false;
    }
    info_.set_visible(shown);
    action_.set_visible(shown);
    line_.set_visible(shown);
}

void FileAttachmentView::onAction() {
    const FileDownloadState& state = FileDownloads::instance().state(id_);
    using Phase = FileDownloadState::Phase;
    if (state.phase == Phase::running)
        FileDownloads::instance().cancel(id_);
    else if (state.phase == Phase::failed)
        EntityManager::instance().openFileUrl(attachment_);
    else if (state.phase == Phase::done)
        EntityManager::instance().requestFile(attachment_, FileIntent::showInFolder);
}

UploadProgressView::UploadProgressView(std::int64_t entryId)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), entryId_(entryId) {
    set_spacing(px(currentTheme().scaledSize(8)));
    bar_.set_valign(Gtk::ALIGN_CENTER);
    bar_.set_size_request(px(currentTheme().scaledSize(96)), -1);
    setAccessibleName(bar_, uiText(Txt::outboxSending));
    setTextStyle(info_, TextStyles::chatDate);
    cancel_.set_label(uiText(Txt::cancel));
    cancel_.set_relief(Gtk::RELIEF_NONE);
    addChatClass(cancel_, "chat-flat");
    cancel_.get_style_context()->add_class("file-button");
    cancel_.signal_clicked().connect([this] { OutboxManager::instance().cancelSend(entryId_); });
    pack_start(bar_, Gtk::PACK_SHRINK);
    pack_start(info_, Gtk::PACK_SHRINK);
    pack_start(cancel_, Gtk::PACK_SHRINK);
    show_all_children();
    set_no_show_all(true);
    progressed_ = OutboxManager::instance().uploadProgressed().connect([this](std::int64_t id) {
        if (id == entryId_) refresh();
    });
    refresh();
}

UploadProgressView::~UploadProgressView() {
    progressed_.disconnect();
}

void UploadProgressView::refresh() {
    auto& outbox = OutboxManager::instance();
    const auto progress = outbox.uploadProgress(entryId_);
    const OutboxEntry* entry = outbox.entry(entryId_);
    if (!progress || !entry) {
        hide();
        return;
    }
    // The body is the files in base64 and a little more: told in the files' own bytes.
    std::uint64_t fileBytes = 0;
    for (const OutboxFile& file : entry->files) fileBytes += file.data.size();
    const double fraction = double(progress->first) / double(progress->second);
    bar_.set_fraction(fraction);
    info_.set_text(FileAttachmentView::progressText(std::uint64_t(fraction * double(fileBytes)), fileBytes));
    // Once the whole body is out the service may hold it: too late to cancel.
    cancel_.set_sensitive(progress->first < progress->second);
    show();
}

}  // namespace korvel
