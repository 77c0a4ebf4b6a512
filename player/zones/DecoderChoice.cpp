/*
 * Listens for elements added at any depth of a playbin and hooks each decodebin's "autoplug-sort"
 * signal, whose handler returns the reordered factory list. The flag travels as the signals' user
 * data, so nothing has to be kept or freed.
 */
#include "DecoderChoice.h"

#include <gst/gst.h>

#include <cstring>

namespace {

bool isHardwareDecoder(GstElementFactory* factory)
{
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    return klass && std::strstr(klass, "Hardware") != nullptr;
}

// With the list soft1, hard1, soft2, hardwareFirst gives hard1, soft1, soft2: pass 0 takes
// hardware, pass 1 the rest. Without it pass 0 takes soft1, soft2 and pass 1 nothing.
GValueArray* sortFactories(GstElement*, GstPad*, GstCaps*, GValueArray* factories, gpointer hardwareFirst)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GValueArray* sorted = g_value_array_new(factories->n_values);
    for (int pass = 0; pass < 2; ++pass) {
        for (guint i = 0; i < factories->n_values; ++i) {
            GValue* value = g_value_array_get_nth(factories, i);
            const bool hardware = isHardwareDecoder(GST_ELEMENT_FACTORY(g_value_get_object(value)));
            const bool wanted = GPOINTER_TO_INT(hardwareFirst) ? (pass == 0) == hardware : (pass == 0 && !hardware);
            if (wanted)
                g_value_array_append(sorted, value);
        }
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    return sorted;
}

void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer hardwareFirst)
{
    // Only decodebin is connected, as other elements may lack this signal.
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "decodebin") == 0)
        g_signal_connect(element, "autoplug-sort", G_CALLBACK(sortFactories), hardwareFirst);
}

}  // namespace

void DecoderChoice::attach(GstElement* playbin, bool hardwareFirst)
{
    g_signal_connect(playbin, "deep-element-added", G_CALLBACK(onElementAdded), GINT_TO_POINTER(hardwareFirst));
}
