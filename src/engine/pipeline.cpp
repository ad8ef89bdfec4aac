#include "engine/pipeline.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/decode.h"
#include "engine/run_context.h"
#include "engine/segment.h"
#include "engine/video.h"

namespace {

constexpr int kMaxThreads = 16;
constexpr size_t kPacketsToDecoder = 8;
constexpr size_t kFramesFromDecoder = 4;
constexpr size_t kPicturesInFlight = 8;
// A further scaling worker joins only when this many more pictures wait for
// one: where one keeps up, the others sleep instead of costing hand-overs.
constexpr uint64_t kBacklogPerExtraWorker = 3;
constexpr size_t kAudioFramesInFlight = 16;
constexpr size_t kPacketsFromEncoder = 16;
// Output positions never run further ahead of the input read so far than this.
constexpr int64_t kOutputLeadUs = 1000000;
// Half the loop's discontinuity threshold: closer jumps cannot be one.
constexpr int64_t kDiscontinuityDoubtUs = 5000000;
constexpr int64_t kSizeMarginBytes = 262144;

// A fixed ring of preallocated items; the lock of the pipeline guards it.
template <class T>
class Ring {
public:
    explicit Ring(size_t capacity) : items_(capacity) {}
    bool empty() const { return count_ == 0; }
    // Filled to half: worth a wake-up of the thread that empties it, and the
    // point below which the thread that fills it is woken again.
    bool half_full() const { return 2 * count_ >= items_.size(); }
    bool full() const { return count_ == items_.size(); }
    T& front() { return items_[head_]; }
    T& back_slot() { return items_[(head_ + count_) % items_.size()]; }
    void push() { ++count_; }
    void pop()
    {
        head_ = (head_ + 1) % items_.size();
        --count_;
    }
    std::vector<T>& items() { return items_; }

private:
    std::vector<T> items_;
    size_t head_ = 0, count_ = 0;
};

struct PacketItem {
    AVPacket* pkt = nullptr;
    bool flush = false;
};

// A decoded frame, or the end of one packet with the decoder's result.
struct DecodedItem {
    AVFrame* frame = nullptr;
    AVRational rate = {0, 1};
    bool done = false;
    int rc = 0;
};

struct SentPacket {
    int64_t dts = AV_NOPTS_VALUE;
    bool flush = false;
};

struct DecoderStage {
    int index = 0;
    AVCodecContext* decoder = nullptr;
    AVFrame* frame = nullptr; // the thread's
    Ring<PacketItem> in{kPacketsToDecoder};
    Ring<DecodedItem> out{kFramesFromDecoder};
    // Loop thread only: packets handed on whose end has not come back, so
    // their position steps are replayed in the single loop's order.
    Ring<SentPacket> sent{kPacketsToDecoder + kFramesFromDecoder + 1};
    bool head_noted = false;
    int64_t last_dts_us = AV_NOPTS_VALUE;
    std::condition_variable cv;
    std::thread thread;
};

struct Picture {
    AVFrame* decoded = nullptr;
    AVFrame* shaped = nullptr;
    int quality = 0, copies = 0;
    int64_t first_pts = 0;
    bool drain = false, ready = false, failed = false;
};

// Audio in the encoder's format, or (drain) the end of it.
struct SamplesItem {
    AVFrame* frame = nullptr;
    bool drain = false;
};

struct EncodedItem {
    AVPacket* pkt = nullptr;
};

} // namespace

struct PipelineStage final : EncodeStage {
    int64_t encode(const AVFrame* frame) override;
    void submit_picture(const AVFrame* picture, int quality, int copies, int64_t first_pts) override;

    class Pipeline* pipeline = nullptr;
    OutputStreamState* ost = nullptr;
    int64_t* counter = nullptr;
    bool video = false;
    // Video: pictures by sequence number; the loop fills, workers shape,
    // the encoder takes them in order (taken: by the workers so far).
    std::vector<Picture> pictures;
    uint64_t taken = 0;
    std::vector<OutputStreamState> shapers;
    std::vector<std::thread> workers;
    std::unique_ptr<std::condition_variable[]> work_cvs; // one per worker
    Ring<SamplesItem> samples{kAudioFramesInFlight};
    AVPacket* scratch = nullptr; // the encoder thread's
    Ring<EncodedItem> out{kPacketsFromEncoder};
    // Pictures or sample frames handed to the stage, and those encoded.
    uint64_t submitted = 0, finished = 0;
    std::condition_variable encoder_cv;
    std::thread encoder;
};

namespace {

// The run's thread count: -threads, or for 0 the automatic count.
int pipeline_thread_count(const EngineOptions& o)
{
    return o.thread_count > 0 ? o.thread_count : engine_automatic_threads();
}

int64_t to_us(int64_t ts, const AVStream* stream)
{
    return av_rescale_q(ts, stream->time_base, AV_TIME_BASE_Q);
}

} // namespace

class Pipeline final : public PacketRoute {
public:
    explicit Pipeline(TranscodeTables& t) : t_(t) {}
    ~Pipeline() override;
    bool start();

    void settle_for_checks(TranscodeTables&) override;
    void settle_for_discontinuity(TranscodeTables&, int index, const AVPacket* pkt) override;
    void process(TranscodeTables&, int index, AVPacket* pkt) override;
    void finish(TranscodeTables&) override;

    int64_t encode(PipelineStage& stage, const AVFrame* frame);
    void submit_picture(PipelineStage& stage, const AVFrame* picture, int quality, int copies, int64_t first_pts);

private:
    // What the loop thread sleeps for, for the other threads to check before
    // they wake it: its condition, or anything it can write or decide on.
    struct MainWait {
        bool (*ready)(const void* context);
        const void* context;
        bool frames_too;
    };

    template <class Ready>
    void wait_until(Ready ready, bool frames_too);
    template <class Full, class Room>
    void wait_for_room(Full full, Room room, bool frames_too);
    bool has_work(bool frames_too);
    // What another thread has just handed over: one item of a unit, or the
    // last (a packet's end, a picture or sample frame encoded).
    enum class Handed { Item, Unit };
    void wake_main(Handed handed);
    bool queue_half_full(bool frames_too);
    bool service(bool frames_too);
    bool mux(PipelineStage& stage);
    bool take_decoded(DecoderStage& d);
    void handle_decoded(DecoderStage& d, DecodedItem& item);
    bool idle();
    void settle();
    bool size_limit_near();
    void send(DecoderStage& d, AVPacket* pkt, bool flush);
    void stop_threads();

    void run_decoder(DecoderStage& d);
    void push_decoded(DecoderStage& d, AVFrame* frame);
    void run_worker(PipelineStage& s, size_t k);
    void run_video_encoder(PipelineStage& s);
    void run_audio_encoder(PipelineStage& s);
    void push_packet(PipelineStage& s, AVPacket* pkt);
    bool copies_cut() const { return cut_ || t_.run.stop_requested(); }

    TranscodeTables& t_;
    std::mutex m_;
    std::condition_variable main_cv_;
    const MainWait* main_wait_ = nullptr;
    bool quit_ = false;
    // A picture's further copies are left out (engine_cut_copies, as the loop
    // thread last saw it, or the run's end); read by the encoders between copies.
    std::atomic<bool> cut_{false};
    std::vector<std::unique_ptr<DecoderStage>> decoders_; // by input stream index
    std::vector<std::unique_ptr<PipelineStage>> stages_;   // by output stream index
    int64_t max_input_us_ = AV_NOPTS_VALUE;
};

// ---- Loop thread ----

// The loop thread sleeps only while there is nothing it could do. It is
// woken as soon as its condition holds, a unit of work is handed back (what
// it waits for may need it first: a packet's end before the decoder's queue
// has room again) or a queue it empties is half full (its producer may block
// on it next); then it handles whatever has come before it sleeps again. No
// wake-up for every item: that cost more CPU time than the work it then did.
template <class Ready>
void Pipeline::wait_until(Ready ready, bool frames_too)
{
    const MainWait wait{[](const void* r) { return (*static_cast<const Ready*>(r))(); }, &ready, frames_too};
    std::unique_lock<std::mutex> lock(m_);
    while (!ready()) {
        if (!has_work(frames_too)) {
            main_wait_ = &wait;
            main_cv_.wait(lock);
            main_wait_ = nullptr;
            continue;
        }
        lock.unlock();
        service(frames_too);
        lock.lock();
    }
}

// A full queue is left to empty to half before the loop thread goes on.
template <class Full, class Room>
void Pipeline::wait_for_room(Full full, Room room, bool frames_too)
{
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!full())
            return;
    }
    wait_until(room, frames_too);
}

bool Pipeline::has_work(bool frames_too)
{
    for (auto& s : stages_)
        if (!s->out.empty())
            return true;
    if (frames_too)
        for (auto& d : decoders_)
            if (d && !d->out.empty())
                return true;
    return false;
}

bool Pipeline::queue_half_full(bool frames_too)
{
    for (auto& s : stages_)
        if (s->out.half_full())
            return true;
    if (frames_too)
        for (auto& d : decoders_)
            if (d && d->out.half_full())
                return true;
    return false;
}

// Other threads, with the lock.
void Pipeline::wake_main(Handed handed)
{
    const MainWait* w = main_wait_;
    if (w && (handed == Handed::Unit || queue_half_full(w->frames_too) || w->ready(w->context)))
        main_cv_.notify_one();
}

// Writes what the encoders gave back and, unless the loop is inside a
// decision, makes the decisions on the decoded frames. Without the lock.
bool Pipeline::service(bool frames_too)
{
    bool did = false;
    for (auto& s : stages_)
        did |= mux(*s);
    if (frames_too)
        for (auto& d : decoders_)
            if (d)
                did |= take_decoded(*d);
    return did;
}

bool Pipeline::mux(PipelineStage& s)
{
    bool did = false;
    for (;;) {
        std::unique_lock<std::mutex> lock(m_);
        if (s.out.empty())
            return did;
        AVPacket* pkt = s.out.front().pkt;
        lock.unlock();
        engine_account_packet(t_, *s.ost, pkt, s.counter);
        av_packet_unref(pkt);
        if (engine_cut_copies(t_.run))
            cut_ = true;
        lock.lock();
        s.out.pop();
        if (!s.out.half_full())
            s.encoder_cv.notify_one();
        did = true;
    }
}

bool Pipeline::take_decoded(DecoderStage& d)
{
    bool did = false;
    for (;;) {
        std::unique_lock<std::mutex> lock(m_);
        if (d.out.empty())
            return did;
        DecodedItem& item = d.out.front();
        lock.unlock();
        handle_decoded(d, item);
        lock.lock();
        d.out.pop();
        if (!d.out.half_full())
            d.cv.notify_one();
        did = true;
    }
}

// The single loop's steps for one packet, replayed as its results come back.
void Pipeline::handle_decoded(DecoderStage& d, DecodedItem& item)
{
    InputStreamState& ist = t_.inputs[size_t(d.index)];
    const SentPacket sent = d.sent.front();
    if (!d.head_noted) {
        engine_note_packet_position(ist, sent.flush, sent.dts);
        d.head_noted = true;
    }
    if (!item.done) {
        ist.decoder_rate = item.rate;
        engine_process_frame(t_, d.index, item.frame);
        av_frame_unref(item.frame);
        return;
    }
    d.sent.pop();
    d.head_noted = false;
    if (sent.flush) {
        if (item.rc >= 0)
            engine_flush_encoders(t_, d.index);
    } else if (item.rc < 0) {
        engine_report_decode_error(t_.run, ist);
    }
}

bool Pipeline::idle()
{
    for (auto& d : decoders_)
        if (d && !d->sent.empty())
            return false;
    for (auto& s : stages_)
        if (s->submitted != s->finished || !s->out.empty())
            return false;
    return true;
}

void Pipeline::settle()
{
    wait_until([this] { return idle(); }, true);
}

bool Pipeline::size_limit_near()
{
    const AVFormatContext* oc = t_.run.outputs[0].ctx;
    if (!oc->pb)
        return false;
    const double written = double(avio_tell(oc->pb));
    double output_s = INFINITY;
    for (const OutputStreamState& ost : t_.outputs)
        output_s = std::min(output_s, double(ost.end_ts) * av_q2d(ost.stream->time_base));
    const double input_s = max_input_us_ == AV_NOPTS_VALUE ? 0 : double(max_input_us_) / 1e6;
    // What is in flight may add as much again as the output's rate over the lag, twice over.
    const double in_flight = output_s > 0 ? 2 * written / output_s * std::max(0.0, input_s - output_s) : 2 * written;
    return written + in_flight + kSizeMarginBytes >= double(t_.run.options.size_limit) * 1024;
}

void Pipeline::settle_for_checks(TranscodeTables&)
{
    const EngineOptions& o = t_.run.options;
    bool near = false;
    if (o.recording_time > 0)
        near = max_input_us_ == AV_NOPTS_VALUE || max_input_us_ + kOutputLeadUs >= o.recording_time;
    if (o.size_limit && !near)
        near = size_limit_near();
    if (near)
        settle();
    else
        service(true);
}

void Pipeline::settle_for_discontinuity(TranscodeTables&, int index, const AVPacket* pkt)
{
    if (t_.run.options.copy_ts || pkt->dts == AV_NOPTS_VALUE)
        return;
    const DecoderStage& d = *decoders_[size_t(index)];
    const InputStreamState& ist = t_.inputs[size_t(index)];
    const int64_t dts = to_us(pkt->dts, ist.stream);
    const auto doubtful = [dts](int64_t at) { return at == AV_NOPTS_VALUE || std::llabs(dts - at) > kDiscontinuityDoubtUs; };
    if (doubtful(d.last_dts_us) || (ist.next_pos != AV_NOPTS_VALUE && doubtful(ist.next_pos)))
        settle();
}

void Pipeline::send(DecoderStage& d, AVPacket* pkt, bool flush)
{
    wait_for_room([&d] { return d.in.full() || d.sent.full(); },
                  [&d] { return !d.in.half_full() && !d.sent.half_full(); }, true);
    std::lock_guard<std::mutex> lock(m_);
    PacketItem& item = d.in.back_slot();
    item.flush = flush;
    if (pkt)
        av_packet_move_ref(item.pkt, pkt);
    d.sent.back_slot() = {pkt ? item.pkt->dts : AV_NOPTS_VALUE, flush};
    d.sent.push();
    d.in.push();
    d.cv.notify_one();
}

void Pipeline::process(TranscodeTables&, int index, AVPacket* pkt)
{
    DecoderStage& d = *decoders_[size_t(index)];
    const InputStreamState& ist = t_.inputs[size_t(index)];
    if (pkt->dts != AV_NOPTS_VALUE) {
        d.last_dts_us = to_us(pkt->dts, ist.stream);
        const int64_t at =
            d.last_dts_us + t_.run.inputs[size_t(ist.file_index)].ts_offset - t_.run.options.start_time;
        max_input_us_ = max_input_us_ == AV_NOPTS_VALUE ? at : std::max(max_input_us_, at);
    }
    send(d, pkt, false);
}

// The single loop's end: each decoder drains and its encoders after it, one
// stream after the other.
void Pipeline::finish(TranscodeTables&)
{
    for (auto& d : decoders_) {
        if (!d)
            continue;
        send(*d, nullptr, true);
        settle();
    }
    stop_threads();
}

int64_t Pipeline::encode(PipelineStage& s, const AVFrame* frame)
{
    if (s.video) {
        // Only the drain comes this way; pictures come through submit_picture.
        submit_picture(s, nullptr, 0, 0, 0);
        return 0;
    }
    wait_for_room([&s] { return s.samples.full(); }, [&s] { return !s.samples.half_full(); }, false);
    std::lock_guard<std::mutex> lock(m_);
    SamplesItem& item = s.samples.back_slot();
    item.drain = !frame;
    AVFrame* slot = item.frame;
    if (frame) {
        if (slot->nb_samples != frame->nb_samples || slot->format != frame->format || !av_frame_is_writable(slot)) {
            av_frame_unref(slot);
            slot->format = frame->format;
            slot->nb_samples = frame->nb_samples;
            slot->sample_rate = frame->sample_rate;
            av_channel_layout_copy(&slot->ch_layout, &frame->ch_layout);
            if (av_frame_get_buffer(slot, 0) < 0)
                return AVERROR(ENOMEM);
        }
        av_frame_copy(slot, frame);
        slot->pts = frame->pts;
    }
    s.samples.push();
    ++s.submitted;
    s.encoder_cv.notify_one();
    return 0;
}

void Pipeline::submit_picture(PipelineStage& s, const AVFrame* picture, int quality, int copies, int64_t first_pts)
{
    const size_t n = s.pictures.size();
    wait_for_room([&s, n] { return s.submitted - s.finished == n; }, [&s, n] { return 2 * (s.submitted - s.finished) < n; },
                  false);
    std::lock_guard<std::mutex> lock(m_);
    Picture& p = s.pictures[s.submitted % n];
    p.drain = !picture;
    p.failed = picture && av_frame_ref(p.decoded, picture) < 0;
    p.quality = quality;
    p.copies = copies;
    p.first_pts = first_pts;
    ++s.submitted;
    const uint64_t backlog = s.submitted - s.taken;
    for (size_t k = 0; k < s.workers.size() && backlog > k * kBacklogPerExtraWorker; ++k)
        s.work_cvs[k].notify_one();
}

// ---- The other threads ----

void Pipeline::push_decoded(DecoderStage& d, AVFrame* frame)
{
    std::unique_lock<std::mutex> lock(m_);
    d.cv.wait(lock, [&] { return quit_ || !d.out.full(); });
    if (quit_)
        return;
    DecodedItem& item = d.out.back_slot();
    av_frame_move_ref(item.frame, frame);
    item.rate = d.decoder->framerate;
    item.done = false;
    d.out.push();
    wake_main(Handed::Item);
}

void Pipeline::run_decoder(DecoderStage& d)
{
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        d.cv.wait(lock, [&] { return quit_ || !d.in.empty(); });
        if (quit_)
            return;
        PacketItem& item = d.in.front();
        lock.unlock();
        const auto on_frame = [&](AVFrame* frame) { push_decoded(d, frame); };
        int rc = 0;
        if (item.flush)
            rc = engine_decode(d.decoder, d.frame, nullptr, on_frame);
        else if (item.pkt->size > 0)
            rc = engine_decode(d.decoder, d.frame, item.pkt, on_frame);
        av_packet_unref(item.pkt);
        lock.lock();
        d.cv.wait(lock, [&] { return quit_ || !d.out.full(); });
        if (quit_)
            return;
        DecodedItem& end = d.out.back_slot();
        end.done = true;
        end.rc = rc;
        d.out.push();
        d.in.pop();
        wake_main(Handed::Unit);
    }
}

void Pipeline::run_worker(PipelineStage& s, size_t k)
{
    OutputStreamState& shaper = s.shapers[k];
    const uint64_t waiting_before_me = k * kBacklogPerExtraWorker;
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        s.work_cvs[k].wait(lock, [&] { return quit_ || s.submitted - s.taken > waiting_before_me; });
        if (quit_)
            return;
        Picture& p = s.pictures[s.taken % s.pictures.size()];
        ++s.taken;
        lock.unlock();
        if (!p.drain && !p.failed) {
            AVFrame* shaped = video_prepare_picture(t_.run, shaper, p.decoded, p.quality);
            p.failed = !shaped;
            if (shaped)
                av_frame_move_ref(p.shaped, shaped);
            av_frame_unref(p.decoded);
        }
        lock.lock();
        p.ready = true;
        s.encoder_cv.notify_one();
    }
}

void Pipeline::push_packet(PipelineStage& s, AVPacket* pkt)
{
    std::unique_lock<std::mutex> lock(m_);
    s.encoder_cv.wait(lock, [&] { return quit_ || !s.out.full(); });
    if (quit_) {
        av_packet_unref(pkt);
        return;
    }
    av_packet_move_ref(s.out.back_slot().pkt, pkt);
    s.out.push();
    wake_main(Handed::Item);
}

void Pipeline::run_video_encoder(PipelineStage& s)
{
    const auto on_packet = [&](AVPacket* pkt) { push_packet(s, pkt); };
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        Picture& p = s.pictures[s.finished % s.pictures.size()];
        s.encoder_cv.wait(lock, [&] { return quit_ || p.ready; });
        if (quit_)
            return;
        lock.unlock();
        if (p.drain)
            engine_encode(*s.ost, nullptr, s.scratch, on_packet);
        else if (!p.failed)
            for (int i = 0; i < p.copies && (i == 0 || !copies_cut()); ++i) {
                engine_stamp_picture(*s.ost, p.shaped, p.first_pts + i);
                engine_encode(*s.ost, p.shaped, s.scratch, on_packet);
            }
        av_frame_unref(p.shaped);
        lock.lock();
        p.ready = false;
        ++s.finished;
        wake_main(Handed::Unit);
    }
}

void Pipeline::run_audio_encoder(PipelineStage& s)
{
    const auto on_packet = [&](AVPacket* pkt) { push_packet(s, pkt); };
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        s.encoder_cv.wait(lock, [&] { return quit_ || !s.samples.empty(); });
        if (quit_)
            return;
        const SamplesItem& item = s.samples.front();
        lock.unlock();
        engine_encode(*s.ost, item.drain ? nullptr : item.frame, s.scratch, on_packet);
        lock.lock();
        s.samples.pop();
        ++s.finished;
        wake_main(Handed::Unit);
    }
}

// ---- Start and end ----

void Pipeline::stop_threads()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        quit_ = true;
        cut_ = true;
    }
    for (auto& d : decoders_)
        if (d) {
            d->cv.notify_all();
            if (d->thread.joinable())
                d->thread.join();
        }
    for (auto& s : stages_) {
        for (size_t k = 0; k < s->workers.size(); ++k)
            s->work_cvs[k].notify_all();
        s->encoder_cv.notify_all();
        for (std::thread& w : s->workers)
            if (w.joinable())
                w.join();
        if (s->encoder.joinable())
            s->encoder.join();
    }
}

Pipeline::~Pipeline()
{
    stop_threads();
    for (auto& d : decoders_) {
        if (!d)
            continue;
        av_frame_free(&d->frame);
        for (PacketItem& item : d->in.items())
            av_packet_free(&item.pkt);
        for (DecodedItem& item : d->out.items())
            av_frame_free(&item.frame);
    }
    for (auto& s : stages_) {
        s->ost->stage = nullptr;
        for (OutputStreamState& shaper : s->shapers)
            video_release_shaper(shaper);
        for (Picture& p : s->pictures) {
            av_frame_free(&p.decoded);
            av_frame_free(&p.shaped);
        }
        for (SamplesItem& item : s->samples.items())
            av_frame_free(&item.frame);
        for (EncodedItem& item : s->out.items())
            av_packet_free(&item.pkt);
        av_packet_free(&s->scratch);
    }
}

bool Pipeline::start()
{
    decoders_.resize(t_.inputs.size());
    for (size_t i = 0; i < t_.inputs.size(); ++i) {
        if (!t_.inputs[i].decoding)
            continue;
        auto d = std::make_unique<DecoderStage>();
        d->index = int(i);
        d->decoder = t_.inputs[i].decoder;
        d->frame = av_frame_alloc();
        bool ok = d->frame != nullptr;
        for (PacketItem& item : d->in.items())
            ok &= (item.pkt = av_packet_alloc()) != nullptr;
        for (DecodedItem& item : d->out.items())
            ok &= (item.frame = av_frame_alloc()) != nullptr;
        decoders_[i] = std::move(d);
        if (!ok)
            return false;
    }
    const int threads = pipeline_thread_count(t_.run.options);
    for (OutputStreamState& ost : t_.outputs) {
        auto s = std::make_unique<PipelineStage>();
        s->pipeline = this;
        s->ost = &ost;
        s->video = ost.setup->kind == AVMEDIA_TYPE_VIDEO;
        s->counter = s->video ? &t_.run.stats.video_size : &t_.run.stats.audio_size;
        s->scratch = av_packet_alloc();
        bool ok = s->scratch != nullptr;
        for (EncodedItem& item : s->out.items())
            ok &= (item.pkt = av_packet_alloc()) != nullptr;
        if (s->video) {
            const int workers = std::clamp(threads / 8, 2, 4);
            s->pictures.resize(kPicturesInFlight + size_t(workers));
            for (Picture& p : s->pictures)
                ok &= (p.decoded = av_frame_alloc()) && (p.shaped = av_frame_alloc());
            s->shapers.assign(size_t(workers), ost);
            s->work_cvs = std::make_unique<std::condition_variable[]>(size_t(workers));
            for (OutputStreamState& shaper : s->shapers)
                ok &= video_make_shaper(shaper);
        } else {
            for (SamplesItem& item : s->samples.items())
                ok &= (item.frame = av_frame_alloc()) != nullptr;
        }
        stages_.push_back(std::move(s));
        if (!ok)
            return false;
    }
    try {
        for (auto& d : decoders_)
            if (d)
                d->thread = std::thread([this, &d = *d] {
                    RunThread mark(t_.run);
                    run_decoder(d);
                });
        for (auto& s : stages_) {
            if (s->video) {
                for (size_t k = 0; k < s->shapers.size(); ++k)
                    s->workers.emplace_back([this, &s = *s, k] {
                        RunThread mark(t_.run);
                        run_worker(s, k);
                    });
                s->encoder = std::thread([this, &s = *s] {
                    RunThread mark(t_.run);
                    run_video_encoder(s);
                });
            } else {
                s->encoder = std::thread([this, &s = *s] {
                    RunThread mark(t_.run);
                    run_audio_encoder(s);
                });
            }
        }
    } catch (const std::system_error&) {
        return false;
    }
    for (auto& s : stages_)
        s->ost->stage = s.get();
    return true;
}

// ---- Entry points ----

int engine_automatic_threads()
{
    // The processors this process may run on (taskset, a container's share),
    // which may be fewer than the machine's: on one, threads only cost.
    cpu_set_t usable;
    const long count =
        sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : sysconf(_SC_NPROCESSORS_ONLN);
    return int(std::clamp<long>(count, 1, kMaxThreads));
}

namespace {

// x264's frame threads wait on the rows of the frames before them: beyond
// one thread per two macroblock rows they add CPU time and no speed (at
// 240 lines, 15 threads ran slower than 8).
int x264_frame_threads(const EngineOptions& o, int height)
{
    constexpr int kRowsPerThread = 2;
    const int rows = (height + 15) / 16;
    return std::clamp(rows / kRowsPerThread, 1, pipeline_thread_count(o));
}

} // namespace

bool pipeline_suits(const TranscodeTables& t)
{
    const EngineOptions& o = t.run.options;
    if (o.thread_count < 0 || pipeline_thread_count(o) == 1 || t.files.size() != 1 || t.outputs.empty())
        return false;
    if (t.run.inputs[0].rate_emulate || o.do_vstats)
        return false;
    for (int limit : o.max_frames)
        if (limit != INT_MAX)
            return false;
    bool video = false;
    for (const OutputStreamState& ost : t.outputs) {
        const AVMediaType kind = ost.setup->kind;
        if (!ost.encoding || ost.setup->stream_copy || (kind != AVMEDIA_TYPE_AUDIO && kind != AVMEDIA_TYPE_VIDEO) ||
            ost.sync != ost.source || !t.inputs[size_t(ost.source)].decoder)
            return false;
        video |= kind == AVMEDIA_TYPE_VIDEO;
    }
    // Audio alone: the hand-overs cost about a fifth more CPU time for a few
    // per cent of the wall time.
    return video;
}

void pipeline_tune_codecs(TranscodeTables& t)
{
    for (InputStreamState& ist : t.inputs)
        if (ist.decoding && ist.decoder &&
            (ist.decoder->codec_id == AV_CODEC_ID_MPEG2VIDEO || ist.decoder->codec_id == AV_CODEC_ID_MPEG1VIDEO))
            ist.decoder->thread_count = 1;
    for (OutputStreamState& ost : t.outputs) {
        if (ost.setup->kind != AVMEDIA_TYPE_VIDEO)
            continue;
        if (ost.encoder->codec_id == AV_CODEC_ID_H264)
            ost.encoder->thread_count = x264_frame_threads(t.run.options, ost.encoder->height);
        else if (ost.encoder->codec_id == AV_CODEC_ID_MPEG4)
            ost.encoder->thread_count = 1;
    }
}

std::unique_ptr<PacketRoute> pipeline_start(TranscodeTables& t)
{
    auto pipeline = std::make_unique<Pipeline>(t);
    if (!pipeline->start())
        return nullptr;
    return pipeline;
}

int64_t PipelineStage::encode(const AVFrame* frame)
{
    return pipeline->encode(*this, frame);
}

void PipelineStage::submit_picture(const AVFrame* picture, int quality, int copies, int64_t first_pts)
{
    pipeline->submit_picture(*this, picture, quality, copies, first_pts);
}
