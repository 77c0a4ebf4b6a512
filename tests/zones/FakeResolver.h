/*
 * While a FakeResolver lives, GLib name lookups in the process go to a small GResolver subclass,
 * which answers from one static table. The synchronous and asynchronous entry points all end in
 * FakeResolver::lookup, so they agree on every name. The table is shared by the whole process, so
 * only one FakeResolver should live at a time.
 */
#pragma once
// A name resolver for the process (GLib's default resolver while it lives) that knows only the
// names the test gives it: a name can lead to loopback without the machine's own /etc/hosts, and
// no other name is ever looked up on the network. Include it in one file of a test program.

#include <gio/gio.h>

#include <map>
#include <string>

// GObject requires the parent as the first member, so that a pointer to this struct is also a
// valid GResolver pointer.
struct FakeResolverObject {
    GResolver parent;
};
struct FakeResolverObjectClass {
    GResolverClass parent;
};
// Defines the type function with external linkage, so a second file including this header would
// fail at linking.
G_DEFINE_TYPE(FakeResolverObject, fake_resolver_object, G_TYPE_RESOLVER)

class FakeResolver {
public:
    // name -> IPv4 or IPv6 text; every other name is not found.
    explicit FakeResolver(std::map<std::string, std::string> names = {})
    {
        names_() = std::move(names);
        // This returns a reference of our own, which keeps the earlier resolver alive until the
        // destructor restores it. The default slot holds its own reference to the new one, so the
        // local reference can go.
        m_previous = g_resolver_get_default();
        GResolver* resolver = G_RESOLVER(g_object_new(fake_resolver_object_get_type(), nullptr));
        g_resolver_set_default(resolver);
        g_object_unref(resolver);
    }
    ~FakeResolver()
    {
        g_resolver_set_default(m_previous);
        g_object_unref(m_previous);
        names_().clear();
    }
    // A copy would restore and release the previous resolver a second time.
    FakeResolver(const FakeResolver&) = delete;
    FakeResolver& operator=(const FakeResolver&) = delete;

    // Static because GLib calls the lookup functions with a GResolver, from which no FakeResolver
    // can be reached.
    static std::map<std::string, std::string>& names_()
    {
        static std::map<std::string, std::string> names;
        return names;
    }

    static GList* lookup(const gchar* name, GError** error)
    {
        auto found = names_().find(name);
        // An unknown name and a text that isn't an IP address both give null, and so the same "not
        // found" error. With "a.test" mapped to "::1", a lookup of "a.test" gives a list of one
        // IPv6 address, owned by the caller.
        GInetAddress* address = found == names_().end() ? nullptr : g_inet_address_new_from_string(found->second.c_str());
        if (!address) {
            g_set_error(error, G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "%s is not known here", name);
            return nullptr;
        }
        return g_list_append(nullptr, address);
    }

private:
    GResolver* m_previous = nullptr;
};

inline GList* fake_resolver_lookup(GResolver*, const gchar* name, GResolverNameLookupFlags, GCancellable*, GError** error)
{
    return FakeResolver::lookup(name, error);
}
inline GList* fake_resolver_lookup_no_flags(GResolver*, const gchar* name, GCancellable*, GError** error)
{
    return FakeResolver::lookup(name, error);
}
inline void fake_resolver_lookup_async(GResolver* resolver, const gchar* name, GResolverNameLookupFlags,
                                       GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data)
{
    // The result is known at once, but the task still delivers it through the callback. It takes
    // over the list or the error, and frees a list that nobody collects.
    GTask* task = g_task_new(resolver, cancellable, callback, data);
    GError* error = nullptr;
    if (GList* addresses = FakeResolver::lookup(name, &error))
        g_task_return_pointer(task, addresses, reinterpret_cast<GDestroyNotify>(g_resolver_free_addresses));
    else
        g_task_return_error(task, error);
    g_object_unref(task);
}
inline void fake_resolver_lookup_async_no_flags(GResolver* resolver, const gchar* name, GCancellable* cancellable,
                                                GAsyncReadyCallback callback, gpointer data)
{
    fake_resolver_lookup_async(resolver, name, G_RESOLVER_NAME_LOOKUP_FLAGS_DEFAULT, cancellable, callback, data);
}
inline GList* fake_resolver_lookup_finish(GResolver*, GAsyncResult* result, GError** error)
{
    return static_cast<GList*>(g_task_propagate_pointer(G_TASK(result), error));
}

static void fake_resolver_object_class_init(FakeResolverObjectClass* klass)
{
    GResolverClass* resolver = G_RESOLVER_CLASS(klass);
    // GResolver has separate slots for lookups with and without flags, so both sets are filled.
    // The flags are ignored: a lookup restricted to IPv4 still gets whatever address the table
    // holds. One finish function serves both, since both asynchronous paths end in the same kind
    // of task.
    resolver->lookup_by_name = fake_resolver_lookup_no_flags;
    resolver->lookup_by_name_async = fake_resolver_lookup_async_no_flags;
    resolver->lookup_by_name_finish = fake_resolver_lookup_finish;
    resolver->lookup_by_name_with_flags = fake_resolver_lookup;
    resolver->lookup_by_name_with_flags_async = fake_resolver_lookup_async;
    resolver->lookup_by_name_with_flags_finish = fake_resolver_lookup_finish;
}
static void fake_resolver_object_init(FakeResolverObject*) {}
