#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "Embedding/EngineView.h"
#include "Platform/Platform.h"
#include "main.h"
#include "plugins/FileChooserPlugin.h"
#include "plugins/FileOpenerPlugin.h"
#include "plugins/GlProbe.h"
#include "plugins/MultiWindowPlugin.h"
#include "plugins/UrlOpenerPlugin.h"
#include "support/Files.h"
#include "support/MainLoop.h"
#include "support/TestEnvironment.h"
#include "ui/X11Programs.h"

// The engine view and the GTK plug-ins inside the test process.
namespace korvel::test {
namespace {

// A top-level window holding an engine view started with `args`.
struct HostWindow {
    explicit HostWindow(std::vector<std::string> args) {
        auto project = EngineProject::create();
        project->setEntrypointArguments(std::move(args));
        view = Gtk::manage(new EngineView(project));
        window.add(*view);
    }
    Gtk::Window window;
    EngineView* view;
};

class EngineViewTest : public testing::Test {
protected:
    void TearDown() override { setViewStarter({}); }
};

TEST_F(EngineViewTest, StartsTheLibraryOnceTheHostHasSetUp) {
    std::vector<StartedView> started;
    setViewStarter([&](const StartedView& view) { started.push_back(view); });
    auto host = std::make_unique<HostWindow>(std::vector<std::string>{"multi_window", "3", "/tmp/x.png"});
    host->window.show_all();
    // Still inside the host's set-up: plug-ins come next, the library later.
    EXPECT_TRUE(host->view->get_realized());
    EXPECT_TRUE(started.empty());
    auto registrar = host->view->getRegistrarForPlugin("SomePlugin");
    EXPECT_EQ(registrar->view(), host->view);
    EXPECT_EQ(registrar->pluginName(), "SomePlugin");

    ASSERT_TRUE(iterateUntil([&] { return !started.empty(); }, 5000));
    EXPECT_EQ(started[0].kind, StartedView::Kind::fullScreenImage);
    EXPECT_EQ(started[0].windowId, 3);
    EXPECT_EQ(EngineView::current(), host->view);
    drainPending();  // where a second start would have run
    EXPECT_EQ(started.size(), 1u);

    host.reset();
    EXPECT_EQ(registrar->view(), nullptr);
    EXPECT_EQ(EngineView::current(), nullptr);
}

// The program's own host starts the library before it shows the window, so
// the first frame holds the content; the realize that follows starts nothing.
TEST_F(EngineViewTest, AHostStartingTheLibraryBeforeShowingStartsItOnce) {
    std::vector<StartedView> started;
    setViewStarter([&](const StartedView& view) { started.push_back(view); });
    HostWindow host({"multi_window", "4", "/tmp/x.png"});
    host.view->start();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].windowId, 4);
    EXPECT_EQ(EngineView::current(), host.view);
    EXPECT_FALSE(host.view->get_realized());
    host.view->start();
    host.window.show_all();
    waitForPaint(GTK_WIDGET(host.window.gobj()));  // realized, and the idle a start waits for has run
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(EngineViewTest, TheNormalStartFillsTheViewWithAPage) {
    HostWindow host({});
    host.window.show_all();
    EXPECT_EQ(host.view->content(), nullptr);
    ASSERT_TRUE(iterateUntil([&] { return host.view->content() != nullptr; }, 5000));
    EXPECT_TRUE(host.view->content()->get_visible());
    // The start's own services finish here, not during the next test, where
    // the settings they load would rebuild that test's screens.
    ASSERT_TRUE(iterateUntil([&] { return host.view->startFinished(); }));
    drainPending();
}

// A sub-window's own side of the facility.
TEST(MultiWindowPluginTest, ASubWindowIsReportedOnScreenAndClosesItself) {
    struct Case {
        std::vector<std::string> args;
        bool subWindow;
    };
    for (const Case& c : {Case{{"multi_window", "5", "/tmp/x.png"}, true}, Case{{}, false}}) {
        SCOPED_TRACE(c.subWindow ? "sub-window" : "main window");
        HostWindow host(c.args);
        MultiWindowPlugin plugin(host.view->getRegistrarForPlugin(MultiWindowPlugin::kName), "/bin/false", -1);
        EngineView* reported = nullptr;
        plugin.setWindowCreatedCallback([&](EngineView& registry) { reported = &registry; });
        EXPECT_EQ(reported, nullptr);  // not on screen yet
        host.window.show_all();
        if (!c.subWindow) {
            waitForPaint(GTK_WIDGET(host.window.gobj()));  // on screen, where a sub-window would report itself
            EXPECT_EQ(reported, nullptr);
            EXPECT_FALSE(plugin.closeWindow(5));
            continue;
        }
        ASSERT_TRUE(iterateUntil([&] { return reported != nullptr; }, 5000));
        EXPECT_EQ(reported, host.view);

        EXPECT_FALSE(plugin.closeWindow(6));
        EXPECT_TRUE(plugin.setWindowTitle(5, "korvel - Image view"));
        EXPECT_EQ(host.window.get_title(), "korvel - Image view");
        EXPECT_TRUE(plugin.closeWindow(5));
        EXPECT_TRUE(iterateUntil([&] { return !host.window.get_visible(); }, 5000));
    }
}

class FileChooserPluginTest : public testing::Test {
protected:
    FileChooserPluginTest() : host({}), chooser(host.view->getRegistrarForPlugin(FileChooserPlugin::kName)) {
        host.window.show_all();
    }

    // The chooser's dialog (GTK's own where no portal runs).
    GtkFileChooser* openDialog() {
        GtkFileChooser* found = nullptr;
        iterateUntil(
            [&] {
                GList* toplevels = gtk_window_list_toplevels();
                for (GList* l = toplevels; l; l = l->next)
                    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
                        found = GTK_FILE_CHOOSER(l->data);
                g_list_free(toplevels);
                return found != nullptr;
            },
            5000);
        return found;
    }

    HostWindow host;
    FileChooserPlugin chooser;
};

// Whether the chooser's file list shows at least `rows` rows: its model exists
// only once the folder is loaded.
bool folderListed(GtkWidget* widget, int rows) {
    if (GTK_IS_TREE_VIEW(widget)) {
        GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget));
        if (model && gtk_tree_model_iter_n_children(model, nullptr) >= rows) return true;
    }
    bool found = false;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c && !found; c = c->next) found = folderListed(GTK_WIDGET(c->data), rows);
        g_list_free(children);
    }
    return found;
}

TEST_F(FileChooserPluginTest, ChoosesSeveralFilesOrNothing) {
    std::string dir = tempRoot() + "/choose";
    g_mkdir_with_parents(dir.c_str(), 0700);
    for (const char* name : {"a.txt", "b.pdf"}) g_file_set_contents((dir + "/" + name).c_str(), "x", -1, nullptr);

    std::vector<FileChoice> answers;
    chooser.chooseFiles("Choose files", [&](FileChoice choice) { answers.push_back(std::move(choice)); });
    GtkFileChooser* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(dialog));
    EXPECT_EQ(gtk_file_chooser_get_action(dialog), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_EQ(gtk_file_chooser_get_filter(dialog), nullptr);  // any type
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Choose files");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), host.window.gobj());
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));

    // One chooser at a time.
    chooser.chooseFiles("", [&](FileChoice choice) { answers.push_back(std::move(choice)); });
    ASSERT_TRUE(iterateUntil([&] { return answers.size() == 1; }, 5000));
    EXPECT_TRUE(answers[0].paths.empty());
    EXPECT_FALSE(answers[0].error.empty());

    // The dialog loads the folder in the background and selects both once it
    // is there (select_all before that trips a GTK critical).
    gtk_file_chooser_set_current_folder(dialog, dir.c_str());
    ASSERT_TRUE(pollUntil(
        [&] {
            if (!folderListed(GTK_WIDGET(dialog), 2)) return false;
            gtk_file_chooser_select_all(dialog);
            GSList* chosen = gtk_file_chooser_get_filenames(dialog);
            guint n = g_slist_length(chosen);
            g_slist_free_full(chosen, g_free);
            return n == 2;
        },
        10000));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(iterateUntil([&] { return answers.size() == 2; }, 5000));
    EXPECT_EQ(answers[1].error, "");
    std::vector<std::string> paths = answers[1].paths;
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{dir + "/a.txt", dir + "/b.pdf"}));

    // Cancelling answers with no files, and the chooser can open again.
    chooser.chooseFiles("", [&](FileChoice choice) { answers.push_back(std::move(choice)); });
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(iterateUntil([&] { return answers.size() == 3; }, 5000));
    EXPECT_TRUE(answers[2].paths.empty());
    EXPECT_EQ(answers[2].error, "");
}

// A stand-in application in `dir` that runs `first` (shell lines of its own)
// and then writes each argument it is given to dir/opened, known to GIO as
// `id` for `mimeTypes`.
void installRecorder(const std::string& dir, const std::string& id, const std::string& mimeTypes,
                     const std::string& first = "") {
    g_mkdir_with_parents(dir.c_str(), 0700);
    std::string script = dir + "/recorder";
    g_file_set_contents(script.c_str(),
                        ("#!/bin/sh\n" + first + "printf '%s\\n' \"$@\" >> " + dir + "/opened\n").c_str(), -1, nullptr);
    g_chmod(script.c_str(), 0755);
    std::string apps = std::string(g_get_user_data_dir()) + "/applications";
    g_mkdir_with_parents(apps.c_str(), 0700);
    g_file_set_contents(
        (apps + "/" + id).c_str(),
        ("[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script + " %u\nMimeType=" + mimeTypes + "\n")
            .c_str(),
        -1, nullptr);
}

// Links go to the desktop's handler for their scheme: here a stand-in handler
// registered for https and mailto that writes down what it was given, and
// whether korvel's own GL and spelling settings reached it.
TEST(UrlOpenerPluginTest, HandsLinksToTheDefaultHandler) {
    // As for a user who set nothing about GL (GTK is up already: no effect here).
    g_unsetenv("GDK_GL");
    glprobe::skipAtStart();
    EXPECT_STREQ(g_getenv("GDK_GL"), "disable");
    std::string dir = tempRoot() + "/handler";
    installRecorder(dir, "korvel-test-handler.desktop", "x-scheme-handler/https;x-scheme-handler/mailto;",
                    "printf '%s\\n' \"${GDK_GL-unset}\" \"${ENCHANT_CONFIG_DIR-unset}\" > " + dir + "/env\n");
    std::string config = g_get_user_config_dir();
    g_mkdir_with_parents(config.c_str(), 0700);
    g_file_set_contents((config + "/mimeapps.list").c_str(),
                        "[Default Applications]\nx-scheme-handler/https=korvel-test-handler.desktop\n"
                        "x-scheme-handler/mailto=korvel-test-handler.desktop\n",
                        -1, nullptr);

    HostWindow host({});
    platform::setUrlOpener(std::make_shared<UrlOpenerPlugin>(host.view->getRegistrarForPlugin(UrlOpenerPlugin::kName)));
    auto opened = [&] { return test::fileContents(dir + "/opened"); };

    EXPECT_TRUE(runTask(openUrl("https://127.0.0.1/redirect?target=file&id=3")));
    EXPECT_TRUE(pollUntil([&] { return opened() == "https://127.0.0.1/redirect?target=file&id=3\n"; }, 10000))
        << opened();
    // The test main took enchant's folder over as the program does; the user had set none.
    EXPECT_STRNE(g_getenv("ENCHANT_CONFIG_DIR"), nullptr);
    char* env = nullptr;
    g_file_get_contents((dir + "/env").c_str(), &env, nullptr, nullptr);
    EXPECT_STREQ(env, "unset\nunset\n");
    g_free(env);
    EXPECT_TRUE(runTask(openUrl("mailto:someone@example.org")));
    EXPECT_TRUE(pollUntil([&] { return opened().find("mailto:someone@example.org\n") != std::string::npos; }, 10000));
    // No handler for http here: a failure, not a pretended success.
    EXPECT_FALSE(runTask(openUrl("http://127.0.0.1/")));
    // Never handed to any handler.
    EXPECT_FALSE(runTask(openUrl("file:///etc/passwd")));
    iterateFor(300);  // time for a handler to write down a call it should never get
    EXPECT_EQ(opened(), "https://127.0.0.1/redirect?target=file&id=3\nmailto:someone@example.org\n");
    platform::reset();
    g_unsetenv("GDK_GL");
}

// Downloaded files go to the desktop's application for their type, and
// "Show in folder" without a file manager on the bus to whatever opens
// folders: here stand-ins registered for PDFs and folders that write down
// what they were given.
TEST(FileOpenerPluginTest, HandsFilesAndFoldersToTheirApplications) {
    std::string dir = tempRoot() + "/file-handler";
    installRecorder(dir, "korvel-test-files.desktop", "application/pdf;inode/directory;");
    std::string config = g_get_user_config_dir();
    g_mkdir_with_parents(config.c_str(), 0700);
    // The links' handler kept beside: the tests share the profile.
    g_file_set_contents((config + "/mimeapps.list").c_str(),
                        "[Default Applications]\napplication/pdf=korvel-test-files.desktop\n"
                        "inode/directory=korvel-test-files.desktop\n"
                        "x-scheme-handler/https=korvel-test-handler.desktop\n"
                        "x-scheme-handler/mailto=korvel-test-handler.desktop\n",
                        -1, nullptr);
    // GIO reads the changed lists once its monitors told it.
    ASSERT_TRUE(iterateUntil([] {
        GAppInfo* app = g_app_info_get_default_for_type("application/pdf", FALSE);
        bool ours = app && g_strcmp0(g_app_info_get_id(app), "korvel-test-files.desktop") == 0;
        if (app) g_object_unref(app);
        return ours;
    }));
    std::string pdf = dir + "/Bericht.pdf";
    g_file_set_contents(pdf.c_str(), "%PDF-1.4\n", -1, nullptr);
    auto opened = [&] { return test::fileContents(dir + "/opened"); };
    HostWindow host({});
    FileOpenerPlugin files(host.view->getRegistrarForPlugin(FileOpenerPlugin::kName));
    EXPECT_TRUE(runTask(files.open(pdf)));
    // Handed over as the file, a local path.
    EXPECT_TRUE(pollUntil([&] { return opened() == pdf + "\n"; }, 10000)) << opened();
    EXPECT_TRUE(runTask(files.showInFolder(pdf)));
    EXPECT_TRUE(pollUntil([&] { return opened() == pdf + "\n" + dir + "\n"; }, 10000)) << opened();
}

}  // namespace
}  // namespace korvel::test
