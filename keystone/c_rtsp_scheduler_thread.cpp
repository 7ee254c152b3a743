/*
 * Runs a GStreamer RTSP server on its own main context and one worker thread, started by the
 * constructor and stopped by the destructor. Adding or removing a stream edits the server's mount
 * points from the calling thread while the loop goes on. A positive bound_port marks a server that
 * listens; without it both edits do nothing.
 */
#include "keystone/c_rtsp_scheduler_thread.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

c_rtsp_scheduler_thread::c_rtsp_scheduler_thread(int port)
{
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        failure = std::string("Failed to create RTSP server: ") + (error ? error->message : "no GStreamer");
        g_clear_error(&error);
        return;
    }
    context = g_main_context_new();
    loop = g_main_loop_new(context, FALSE);
    server = gst_rtsp_server_new();
    gst_rtsp_server_set_service(server, std::to_string(port).c_str());
    source_id = gst_rtsp_server_attach(server, context);
    // Source id 0 means the attach failed. bound_port stays 0 and no thread starts, while the
    // destructor still releases the three objects made above.
    if (source_id == 0) {
        failure = "Failed to create RTSP server: cannot listen on TCP port " + std::to_string(port);
        return;
    }
    bound_port = gst_rtsp_server_get_bound_port(server);
    worker = std::thread([this] { g_main_loop_run(loop); });
}

c_rtsp_scheduler_thread::~c_rtsp_scheduler_thread()
{
    // The loop must end before anything is released, because the worker uses loop and context
    // until g_main_loop_run returns.
    if (worker.joinable()) {
        g_main_loop_quit(loop);
        worker.join();
    }
    if (source_id != 0) {
        GSource* source = g_main_context_find_source_by_id(context, source_id);
        if (source) {
            g_source_destroy(source);
        }
    }
    if (server) {
        g_object_unref(server);
    }
    if (loop) {
        g_main_loop_unref(loop);
    }
    if (context) {
        g_main_context_unref(context);
    }
}

bool c_rtsp_scheduler_thread::add_stream(const std::string& name, GstRTSPMediaFactory* factory)
{
    if (!listening()) {
        return false;
    }
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    // The mount points take over the reference they are given, so the extra g_object_ref leaves
    // the caller's own intact.
    gst_rtsp_mount_points_add_factory(mounts, ("/" + name).c_str(), GST_RTSP_MEDIA_FACTORY(g_object_ref(factory)));
    g_object_unref(mounts);
    return true;
}

void c_rtsp_scheduler_thread::remove_stream(const std::string& name)
{
    if (!listening()) {
        return;
    }
    const std::string path = "/" + name;
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    gst_rtsp_mount_points_remove_factory(mounts, path.c_str());
    g_object_unref(mounts);
    // Players still connected to the stream are sent away.
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server);
    GList* sessions = gst_rtsp_session_pool_filter(
        pool,
        [](GstRTSPSessionPool*, GstRTSPSession* session, gpointer data) {
            const auto* wanted = static_cast<const std::string*>(data);
            gint matched = 0;
            GstRTSPSessionMedia* media = gst_rtsp_session_get_media(session, wanted->c_str(), &matched);
            // The lookup also accepts media whose path is a leading part of the wanted one. With
            // "/a/b" wanted, media at "/a" matches 2 of 4 characters and its session is kept.
            return media && matched == gint(wanted->size()) ? GST_RTSP_FILTER_REMOVE : GST_RTSP_FILTER_KEEP;
        },
        const_cast<std::string*>(&path));
    g_list_free_full(sessions, g_object_unref);
    g_object_unref(pool);
}

std::string c_rtsp_scheduler_thread::address_of(const std::string& name) const
{
    return "rtsp://" + std::string(g_get_host_name()) + ":" + std::to_string(bound_port) + "/" + name;
}
