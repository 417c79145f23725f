/*
 * Serves the page's tile addresses from a disk cache or the tile server. A request is parsed and
 * mapped to its server address, which is also the cache key; a fresh copy answers at once,
 * otherwise a network fetch ends in one finished handler that stores and answers, or falls back to
 * an old copy. The scheme has to be registered before a profile's handler is of use, and a job can
 * vanish while its fetch runs, so the handler holds it through a guarded pointer.
 */
#include "map/tile_scheme_handler.h"

#include "map/tile_cache.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace {

void answer(QWebEngineUrlRequestJob* job, const QByteArray& type, const QByteArray& bytes)
{
    // The job owns the buffer; the engine reads it until the job is gone.
    auto* buffer = new QBuffer(job);
    buffer->setData(bytes);
    // A reply or cache entry without a content type is passed on as PNG.
    job->reply(type.isEmpty() ? QByteArrayLiteral("image/png") : type, buffer);
}

} // namespace

void TileSchemeHandler::registerScheme()
{
    // An unknown scheme comes back with an empty name, so a second call ends here and does not
    // register twice.
    if (QWebEngineUrlScheme::schemeByName(kTileScheme).name() == kTileScheme)
        return;
    QWebEngineUrlScheme scheme(kTileScheme);
    // Path syntax has no host part, which fits parseTileRequest: it refuses an address with a
    // host.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

TileSchemeHandler* TileSchemeHandler::of(QWebEngineProfile* profile)
{
    if (auto* installed = qobject_cast<TileSchemeHandler*>(
            const_cast<QWebEngineUrlSchemeHandler*>(profile->urlSchemeHandler(kTileScheme))))
        return installed;
    // The profile is the handler's parent, so the two go together and callers own nothing.
    auto* handler = new TileSchemeHandler(profile);
    profile->installUrlSchemeHandler(kTileScheme, handler);
    return handler;
}

TileSchemeHandler::TileSchemeHandler(QWebEngineProfile* profile)
    : QWebEngineUrlSchemeHandler(profile)
    , network(new QNetworkAccessManager(this))
    , cache(new QNetworkDiskCache(this))
    , source(defaultTileSource())
    , userAgent(profile->httpUserAgent().toUtf8())
{
    // The user agent above is read once, here at construction: a later change to the profile's
    // agent does not reach tile requests.
    cache->setCacheDirectory(profile->cachePath() + QStringLiteral("/tiles"));
    cache->setMaximumCacheSize(readTileCacheBytes());
    // Redirects are followed, but not from https down to http.
    network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

bool TileSchemeHandler::answerFromCache(QWebEngineUrlRequestJob* job, const QUrl& url, bool freshOnly)
{
    const QNetworkCacheMetaData meta = cache->metaData(url);
    // A tile stored with 0 fresh seconds has expired by the next request, so it is fetched again
    // and its copy serves only as the fallback. On false the job has not been touched, and the
    // caller still has to answer or fail it.
    if (!meta.isValid() || (freshOnly && meta.expirationDate() <= QDateTime::currentDateTimeUtc()))
        return false;
    std::unique_ptr<QIODevice> data(cache->data(url));
    if (!data)
        return false;
    QByteArray type;
    for (const auto& header : meta.rawHeaders())
        if (header.first.compare("content-type", Qt::CaseInsensitive) == 0)
            type = header.second;
    answer(job, type, data->readAll());
    return true;
}

void TileSchemeHandler::store(const QUrl& url, const QByteArray& type, const QByteArray& bytes, qint64 freshSeconds)
{
    // Kept whatever the server says about storing: the copy is used before
    // its time only when the server cannot be reached.
    QNetworkCacheMetaData meta;
    meta.setUrl(url);
    meta.setSaveToDisk(true);
    meta.setLastModified(QDateTime::currentDateTimeUtc());
    meta.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(freshSeconds));
    // The one header kept: answerFromCache reads it back to give the job its type.
    meta.setRawHeaders({ { QByteArrayLiteral("Content-Type"), type } });
    // Without a device from the cache the tile is simply not kept; the job is still answered from
    // memory. insert() takes the device over, so it is not deleted here.
    if (QIODevice* out = cache->prepare(meta)) {
        out->write(bytes);
        cache->insert(out);
    }
}

void TileSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const std::optional<TileRequest> tile = parseTileRequest(job->requestUrl());
    if (!tile) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    const QUrl url = tileServerUrl(source.urlTemplate, *tile);
    if (answerFromCache(job, url, true))
        return;
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", userAgent);
    // Freshness is decided by answerFromCache and store, so the network layer is told neither to
    // load from a cache nor to save to one.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(15000);
    QNetworkReply* reply = network->get(request);
    // The reply is held to its limits while it arrives, not once it is
    // complete: an endless body would otherwise fill the memory. Reading
    // stops at one byte past the limit, which ends the transfer.
    const qint64 maxBytes = limits.maxBytes;
    // The extra byte lets the check below see an excess: with 4194304 allowed, the buffer can hold
    // 4194305. Were the two equal, bytesAvailable() could not pass the limit and the transfer
    // would stall until a timeout.
    reply->setReadBufferSize(maxBytes + 1);
    auto overLimit = [reply, maxBytes] {
        // A declared length ends the transfer before its body arrives. A missing one reads as 0,
        // and then the bytes received decide.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes
            || reply->bytesAvailable() > maxBytes)
            reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, overLimit);
    connect(reply, &QNetworkReply::readyRead, reply, overLimit);
    // With the reply as context, the timer lapses if the reply is deleted first.
    QTimer::singleShot(limits.maxMs, reply, &QNetworkReply::abort);
    QPointer<QWebEngineUrlRequestJob> guard(job);
    // The page may drop the tile (panned away): the fetch goes with it.
    connect(job, &QObject::destroyed, reply, &QNetworkReply::abort);
    connect(reply, &QNetworkReply::finished, this, [this, reply, guard, url] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An abort by a limit or timeout arrives here as an error, and so takes the same path to
        // the old copy as a lost connection. A status other than 200 takes it too.
        if (reply->error() == QNetworkReply::NoError && status == 200) {
            const QByteArray bytes = reply->readAll();
            const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            store(url, type, bytes,
                  tileFreshSeconds(reply->rawHeader("Cache-Control"), reply->rawHeader("Expires"),
                                   QDateTime::currentDateTimeUtc()));
            if (guard)
                answer(guard, type, bytes);
            return;
        }
        // When the job's end caused the abort, the pointer is already null and nobody is left to
        // answer.
        if (!guard)
            return;
        // Unreachable or refused: an old copy is better than a grey square.
        if (!answerFromCache(guard, url, false))
            guard->fail(QWebEngineUrlRequestJob::RequestFailed);
    });
}
