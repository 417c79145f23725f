#pragma once

#include <gst/gst.h>

#include <utility>

// Owning references to GStreamer objects: the one place where they are
// unreferenced. GstRef<GstElement> for GstObject-derived types, MiniRef for
// buffers, caps, samples, messages and events.
template <typename T>
class GstRef {
public:
    GstRef() = default;
    // Adopts a reference the caller already owns (a "transfer full" result).
    explicit GstRef(T* adopted) : object(adopted) {}
    GstRef(const GstRef& other) : object(other.object) { if (object) gst_object_ref(object); }
    GstRef(GstRef&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    GstRef& operator=(GstRef other) noexcept { std::swap(object, other.object); return *this; }
    ~GstRef() { reset(); }

    // Takes a new reference to a borrowed ("transfer none") object.
    static GstRef ref(T* borrowed)
    {
        if (borrowed)
            gst_object_ref(borrowed);
        return GstRef(borrowed);
    }
    // Sinks a floating reference, as gst_element_factory_make returns it.
    static GstRef sink(T* floating)
    {
        if (floating)
            gst_object_ref_sink(floating);
        return GstRef(floating);
    }

    T* get() const { return object; }
    T* release() { return std::exchange(object, nullptr); }
    void reset()
    {
        if (object)
            gst_object_unref(std::exchange(object, nullptr));
    }
    explicit operator bool() const { return object != nullptr; }

private:
    T* object = nullptr;
};

template <typename T>
class MiniRef {
public:
    MiniRef() = default;
    explicit MiniRef(T* adopted) : object(adopted) {}
    MiniRef(const MiniRef& other) : object(other.object)
    {
        if (object)
            gst_mini_object_ref(GST_MINI_OBJECT_CAST(object));
    }
    MiniRef(MiniRef&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    MiniRef& operator=(MiniRef other) noexcept { std::swap(object, other.object); return *this; }
    ~MiniRef() { reset(); }

    static MiniRef ref(T* borrowed)
    {
        if (borrowed)
            gst_mini_object_ref(GST_MINI_OBJECT_CAST(borrowed));
        return MiniRef(borrowed);
    }

    T* get() const { return object; }
    T* release() { return std::exchange(object, nullptr); }
    void reset()
    {
        if (object)
            gst_mini_object_unref(GST_MINI_OBJECT_CAST(std::exchange(object, nullptr)));
    }
    explicit operator bool() const { return object != nullptr; }

private:
    T* object = nullptr;
};

using ElementRef = GstRef<GstElement>;
using PadRef = GstRef<GstPad>;
using BusRef = GstRef<GstBus>;
using BufferRef = MiniRef<GstBuffer>;
using CapsRef = MiniRef<GstCaps>;
using SampleRef = MiniRef<GstSample>;
using MessageRef = MiniRef<GstMessage>;

// Makes an element from its factory name, with an optional instance name.
inline ElementRef makeElement(const char* factory, const char* name = nullptr)
{
    return ElementRef::sink(gst_element_factory_make(factory, name));
}
