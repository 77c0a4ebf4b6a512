// A stand-in for an Office program's window: a toplevel of the X window class given as argument.
// Prints "shown" once the window is mapped, then runs until it is ended.
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    g_set_prgname(argv[1]);
    gdk_set_program_class(argv[1]);
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[1]);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
        std::printf("shown\n");
        std::fflush(stdout);
        return FALSE;
    }), nullptr);
    gtk_widget_show(window);
    gtk_main();
    return 0;
}
