#pragma once

#include "player/player.h"
#include "player/video_renderer.h"

#include <gst/gst.h>

// The first element of the player's pipeline whose factory is of this type
// (GST_ELEMENT_FACTORY_TYPE_DECODER | ..._MEDIA_AUDIO, say), with a reference
// the caller drops; null when there is none. The pipeline is found as the
// parent of channel 0's renderer.
inline GstElement* pipelineElementOfType(const Player& player, GstElementFactoryListType type)
{
    VideoRenderer* renderer = player.renderer(0);
    GstObject* pipeline = renderer ? gst_object_get_parent(GST_OBJECT(renderer->element())) : nullptr;
    if (!pipeline)
        return nullptr;
    GstElement* found = nullptr;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* e = GST_ELEMENT(g_value_get_object(&item));
        if (GstElementFactory* f = gst_element_get_factory(e); f && gst_element_factory_list_is_type(f, type))
            found = GST_ELEMENT(gst_object_ref(e));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    gst_object_unref(pipeline);
    return found;
}

// The factory name of the player's decoder of this medium
// (GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO or ..._MEDIA_VIDEO); empty when
// there is none.
inline QString decoderFactoryOf(const Player& player, GstElementFactoryListType medium)
{
    GstElement* decoder = pipelineElementOfType(player, GST_ELEMENT_FACTORY_TYPE_DECODER | medium);
    if (!decoder)
        return QString();
    const QString name = QString::fromUtf8(GST_OBJECT_NAME(gst_element_get_factory(decoder)));
    gst_object_unref(decoder);
    return name;
}
