// One plain HTTP connection: requests, the route hooks, the upgrade to WebSocket, responses and files.
#include "server/network_server_internals.h"

namespace cuevane {

NetworkServer::Impl::HttpSession::HttpSession(tcp::socket&& socket, Impl& core, uint32_t address)
    : stream_(std::move(socket)), core_(core), address_(address) {
    ++core_.httpOpen;
}

// closed_ is set first, so that a late read callback or job answer stops at its test. Errors are
// ignored because the peer may already be gone. Closing also ends pending operations with an
// error, which releases the references their callbacks hold.
void NetworkServer::Impl::HttpSession::close() {
    closed_ = true;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
}

// Starts one request round; afterWrite() comes back here on a kept connection. The shared pointer
// in the callback keeps the session alive during the read.
void NetworkServer::Impl::HttpSession::doRead() {
    writing_ = false;
    lastActive_ = std::chrono::steady_clock::now();
    // A parser reads a single message, so each round needs a new one. buffer_ stays, as it may
    // already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(core_.config.idleTimeout);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
}

void NetworkServer::Impl::HttpSession::onRead(beast::error_code ec) {
    // Taken once the request has arrived, so the logged time leaves out the wait for it but
    // includes a hook's job.
    started_ = std::chrono::steady_clock::now();
    if (closed_) return;
    if (ec == http::error::end_of_stream) return drainAndClose();
    if (ec == http::error::header_limit) return sendError(431, "Request Header Fields Too Large");
    if (ec == http::error::body_limit) return sendError(413, "Payload Too Large");
    // partial_message is an HTTP error too, but it means the peer went away halfway: there is
    // nobody to answer, so it goes on to close().
    if (ec && isHttpCategory(ec) && ec != http::error::partial_message) return sendError(400, "Bad Request");
    if (ec) return close();  // idle timeout, reset, or the server stopping

    http::request<http::string_body> request = parser_->release();
    HttpRequest req{std::string(request.method_string()), std::string(request.target())};
    // Once the server is stopping, an upgrade request no longer counts as one and gets the
    // handler's answer.
    const HttpRouter::Dispatch where = core_.router.dispatch(req, websocket::is_upgrade(request) && !core_.stopping);
    if (where.destination == HttpRouter::Destination::hook) return hooked(*where.hook, std::move(req), request);
    if (where.destination == HttpRouter::Destination::webSocket) {
        // Both limits come before the handshake check, so a full server answers 503 whatever the
        // headers say.
        if (core_.wsOpen >= core_.config.maxViewers) return sendError(503, "Service Unavailable");
        if (core_.viewersFrom(address_) >= core_.viewersPerAddressLimit()) return sendError(503, "Service Unavailable");
        WsHandshakeFields fields;
        for (const auto& f : request) {
            if (f.name() == http::field::host) fields.host.push_back(f.value());
            else if (f.name() == http::field::sec_websocket_key) fields.key.push_back(f.value());
            else if (f.name() == http::field::sec_websocket_version) fields.version.push_back(f.value());
            else if (f.name() == http::field::sec_websocket_extensions) fields.extensions.push_back(f.value());
            else if (f.name() == http::field::sec_websocket_protocol) fields.protocols.push_back(f.value());
        }
        switch (checkWsHandshake(fields)) {
            case WsHandshakeVerdict::upgradeRequired: return sendError(426, "Upgrade Required", {"Sec-WebSocket-Version", "13"});
            case WsHandshakeVerdict::badRequest: return sendError(400, "Bad Request");
            case WsHandshakeVerdict::accept: break;
        }
        logRequest(lines_, core_.requestLines, core_.pollLines, core_.now(), req.method, req.target, 101, started_);
        logSkipped(lines_.limiter.takeSkipped());
        stream_.expires_never();
        closed_ = true;  // the socket now belongs to the viewer
        // Bytes read past the request, from a client that did not wait for the 101, would be lost
        // with this session, so start() gets them too. The view points into buffer_.
        const auto early = buffer_.cdata();
        // Empty means no compression. The same string sets the session's flag and goes into the
        // answer, so the two cannot disagree.
        const std::string deflateAnswer = core_.config.offerDeflate ? wsDeflateAnswer(fields.extensions) : std::string();
        const bool deflate = !deflateAnswer.empty();
        const bool compactProtocol = core_.config.offerCompactProtocol && wsOffersProtocol(fields.protocols, kCompactProtocol);
        auto ws = std::make_shared<WsSession>(stream_.release_socket(), core_, address_, deflate, compactProtocol);
        core_.wsSessions.push_back(ws);
        compact(core_.wsSessions, core_.wsSweepAt);
        ws->start(wsUpgradeAnswer(fields.key.front(), deflateAnswer, compactProtocol ? kCompactProtocol : std::string_view()),
                  std::string_view(static_cast<const char*>(early.data()), early.size()));
        return;
    }
    HttpResponse response = core_.router.handle(req);
    logRequest(lines_, core_.requestLines, core_.pollLines, core_.now(), req.method, req.target, response.status, started_);
    write(std::move(response), req.method == "HEAD", request.keep_alive() && !core_.stopping, request.version());
}

// Runs the hook, then either writes its answer at once or hands its job to onJob and leaves the
// rest to answer(). Headers and peer address are filled in only here; the built-in routes see just
// method and target.
void NetworkServer::Impl::HttpSession::hooked(const RouteHook& hook, HttpRequest req,
                                              const http::request<http::string_body>& request) {
    for (const auto& field : request) req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    beast::error_code ec;
    const auto endpoint = stream_.socket().remote_endpoint(ec);
    req.peer = ec ? std::string("?") : endpoint.address().to_string();
    // `request` belongs to onRead() and is gone by the time a job finishes, so what the answer
    // needs is copied out now.
    const bool keepAlive = request.keep_alive() && !core_.stopping;
    const unsigned version = request.version();
    HookRouting routing = hook(req, *core_.currentState, core_.config.clock->nowMs());
    // An answer wins over a job. With neither, or with a job and no onJob to run it, the client
    // gets 503.
    if (routing.answer || (!routing.job && !routing.heldJob) || !core_.config.onJob) {
        HttpResponse answer;
        if (routing.answer) {
            answer = std::move(*routing.answer);
        } else {
            answer.status = 503;
            answer.setHeader("Content-Type", "text/plain; charset=utf-8");
            answer.body = std::make_shared<const std::string>("Service Unavailable");
        }
        logRequest(lines_, core_.requestLines, core_.pollLines, core_.now(), req.method, req.target, answer.status, started_);
        write(std::move(answer), req.method == "HEAD", keepAlive, version);
        return;
    }
    writing_ = true;  // busy: not an idle connection to close for a newcomer
    awaiting_ = {std::move(req.method), std::move(req.target), keepAlive, version};
    // The session is entered under its token before the job goes out, so that a reply given at
    // once can find it. No read is started meanwhile: the next request waits until this answer is
    // written.
    const uint64_t token = core_.nextControlToken++;
    core_.pendingControl[token] = shared_from_this();
    // onJob gets one kind of job: a plain one is wrapped to run and reply in the same call. If
    // both are set, heldJob is used.
    if (!routing.heldJob) routing.heldJob = [job = std::move(routing.job)](const HookReply& reply) { reply(job()); };
    core_.config.onJob(token, std::move(routing.heldJob));
}

void NetworkServer::Impl::HttpSession::answer(HttpResponse response) {
    if (closed_) return;
    // Built now rather than by the job, so the client gets the state and time of the moment the
    // answer leaves.
    if (response.stateBody)
        response.body = std::make_shared<const std::string>(core_.encoded().stateObject(core_.config.clock->nowMs()));
    logRequest(lines_, core_.requestLines, core_.pollLines, core_.now(), awaiting_.method, awaiting_.target, response.status,
               started_);
    write(std::move(response), awaiting_.method == "HEAD", awaiting_.keepAlive, awaiting_.version);
}

// The connection ends after this message, since a parse error leaves the start of the next request
// unknown. The log gets `?` because method and target may not have been read; 11 is HTTP/1.1.
void NetworkServer::Impl::HttpSession::sendError(int status, const char* text, std::pair<const char*, const char*> extraHeader) {
    HttpResponse r;
    r.status = status;
    r.setHeader("Content-Type", "text/plain; charset=utf-8");
    r.setHeader("Access-Control-Allow-Origin", "*");
    if (extraHeader.first) r.setHeader(extraHeader.first, extraHeader.second);
    r.body = std::make_shared<const std::string>(text);
    logRequest(lines_, core_.requestLines, core_.pollLines, core_.now(), "?", "?", status, started_);
    write(std::move(r), false, false, 11);
}

void NetworkServer::Impl::HttpSession::write(HttpResponse response, bool head, bool keepAlive, unsigned version) {
    writing_ = true;
    // A HEAD request for a file stays here and gets its headers without the file being opened.
    if (!response.filePath.empty() && !head) return writeFile(response, keepAlive, version);
    auto message =
        std::make_shared<http::response<http::span_body<const char>>>(static_cast<http::status>(response.status), version);
    for (const auto& [name, value] : response.headers) message->set(name, value);
    if (!head && response.body) message->body() = {response.body->data(), response.body->size()};
    // The length comes from the response, as the message has no body for HEAD, and is read before
    // response.body is moved away below.
    message->content_length(response.bodySize());
    message->keep_alive(keepAlive);
    // The body's text stays alive with the message until the write has ended.
    auto body = std::move(response.body);
    stream_.expires_after(core_.config.idleTimeout);
    http::async_write(stream_, *message, [self = shared_from_this(), message, body, keepAlive](beast::error_code ec, size_t) {
        self->afterWrite(ec, keepAlive);
    });
}

void NetworkServer::Impl::HttpSession::writeFile(const HttpResponse& response, bool keepAlive, unsigned version) {
    http::file_body::value_type file;
    beast::error_code ec;
    file.open(response.filePath.c_str(), beast::file_mode::scan, ec);
    // The file may have gone since routing. The 404 carries its own text and no file, so write()
    // does not come back here.
    if (ec) return write(HttpRouter::notFound(), false, keepAlive, version);
    auto message = std::make_shared<http::response<http::file_body>>(static_cast<http::status>(response.status), version);
    for (const auto& [name, value] : response.headers) message->set(name, value);
    message->body() = std::move(file);
    message->prepare_payload();
    message->keep_alive(keepAlive);
    // The serializer refers to the message without owning it, so the two travel together through
    // each chunk's callback.
    auto serializer = std::make_shared<http::response_serializer<http::file_body>>(*message);
    writeChunk(std::move(message), std::move(serializer), keepAlive);
}

void NetworkServer::Impl::HttpSession::writeChunk(std::shared_ptr<http::response<http::file_body>> message,
                                                  std::shared_ptr<http::response_serializer<http::file_body>> serializer,
                                                  bool keepAlive) {
    // A new deadline for each chunk: a large file may take longer than idleTimeout in all, as long
    // as no single chunk does.
    stream_.expires_after(core_.config.idleTimeout);
    auto& sr = *serializer;
    http::async_write_some(stream_, sr,
                           [self = shared_from_this(), message = std::move(message), serializer = std::move(serializer),
                            keepAlive](beast::error_code ec, size_t) mutable {
                               if (ec || serializer->is_done()) return self->afterWrite(ec, keepAlive);
                               self->writeChunk(std::move(message), std::move(serializer), keepAlive);
                           });
}

void NetworkServer::Impl::HttpSession::afterWrite(beast::error_code ec, bool keepAlive) {
    if (ec) return close();
    if (!keepAlive) return drainAndClose();
    doRead();
}

// Closing with unread input can reset the connection and cost the client the last response, such
// as a 413 sent while the body is still coming. So only the sending side is shut, and input is
// read and dropped until the peer closes.
void NetworkServer::Impl::HttpSession::drainAndClose() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Set once and not renewed by doDrain(), so a peer that keeps sending is cut off after
    // kDrainTimeout.
    stream_.expires_after(kDrainTimeout);
    drain_.resize(4096);
    doDrain();
}

void NetworkServer::Impl::HttpSession::doDrain() {
    stream_.async_read_some(net::buffer(drain_), [self = shared_from_this()](beast::error_code ec, size_t) {
        if (ec) return self->close();
        self->doDrain();
    });
}

}  // namespace cuevane
