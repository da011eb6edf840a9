// Preparing a report: the bands of each template page printed into prepared pages.

#include "platform/report/Report.h"

#include <algorithm>
#include <set>

namespace platform::report {

using script::EScriptError;

// One pass over the report's pages into a set of prepared pages. For each template page RunPage
// gives the bands their roles, starts a page and prints from top to bottom: data bands loop over
// their rows, and ShowBand starts further pages when a band no longer fits. It holds references
// only, so the report and the output must outlive it.
class ReportRun {
public:
    ReportRun(Report& report, PreparedPages& out) : r_(report), out_(out) {}
    // Closes just the datasets this pass opened, also when Run throws; one that was active before
    // stays open.
    ~ReportRun()
    {
        for (DataSet* set : opened_)
            set->Close();
    }
    ReportRun(const ReportRun&) = delete;
    ReportRun& operator=(const ReportRun&) = delete;

    void Run()
    {
        r_.SetupScript();
        for (DataSet* set : r_.AllDataSets())
            set->BeforeStartReport();
        script::ScriptEngine& s = r_.Script();
        // The script runs once before the first event. Without a compiled script the report still
        // prints, as long as no event names a routine.
        if (s.IsCompiled()) {
            try {
                s.Run();
            } catch (const EScriptError& e) {
                throw EReportError(QStringLiteral("Error in the report script: %1").arg(e.Message()));
            }
        }
        // In a report of two passes this event fires in each of them.
        Event(r_.OnStartReport, &r_);
        for (const auto& page : r_.Pages)
            RunPage(*page);
    }

private:
    // ---- pages

    void RunPage(ReportPage& page)
    {
        page_ = &page;
        const std::vector<Band*> bands = page.SortedBands();
        // Bands of the previous template page must not carry over to one that lacks them.
        title_ = header_ = footer_ = summary_ = nullptr;
        std::vector<std::pair<Band*, std::vector<Band*>>> masters;
        // Of the titles, headers, footers and summaries the first in sorted order counts and later
        // ones are ignored. A detail joins the nearest master before it; one ahead of every master
        // is not printed.
        for (Band* band : bands) {
            switch (band->Type()) {
            case BandType::ReportTitle: title_ = title_ ? title_ : band; break;
            case BandType::PageHeader: header_ = header_ ? header_ : band; break;
            case BandType::PageFooter: footer_ = footer_ ? footer_ : band; break;
            case BandType::ReportSummary: summary_ = summary_ ? summary_ : band; break;
            case BandType::MasterData: masters.push_back({band, {}}); break;
            case BandType::DetailData:
                if (!masters.empty())
                    masters.back().second.push_back(band);
                break;
            }
        }
        // Must follow the assignment of bands, since StartPage takes the footer's height off the
        // room for data.
        StartPage(true);
        if (title_)
            ShowBand(*title_);
        if (header_ && header_->PrintOnFirstPage)
            ShowBand(*header_);
        // A band that finds y_ still here counts as the first on its page and causes no page
        // break.
        contentTop_ = y_;
        for (auto& [master, details] : masters)
            RunMaster(*master, details);
        if (summary_)
            ShowBand(*summary_);
        EndPage();
    }

    void StartPage(bool first)
    {
        // Checked before the page is added: with a limit of 3, the fourth page throws.
        if (out_.Count() >= r_.Limits.MaxPages)
            throw EReportError(QStringLiteral("The report has more than %1 pages").arg(r_.Limits.MaxPages));
        PreparedPage& p = out_.Add();
        p.Width = page_->WidthPixels();
        p.Height = page_->HeightPixels();
        p.PaperSize = page_->PaperSize;
        p.Orientation = page_->Orientation();
        p.LeftMargin = page_->LeftMargin;
        p.RightMargin = page_->RightMargin;
        p.TopMargin = page_->TopMargin;
        p.BottomMargin = page_->BottomMargin;
        // Placed views keep this pointer in PreparedOn, so the page must stay at its address when
        // others are added.
        current_ = &p;
        firstPage_ = first;
        ++r_.pageNumber_;
        y_ = page_->TopMargin * PixelsPerMm;
        // The lowest point flowing bands may reach. On a page 1000 pixels high with a bottom
        // margin of 40 and a footer of 30 it is 930.
        bottom_ = p.Height - page_->BottomMargin * PixelsPerMm;
        if (FooterPrints())
            bottom_ -= footer_->Height;
        if (r_.OnProgress)
            r_.OnProgress(ProgressType::Preparing, out_.Count());
    }

    // Asked at the start of a page to reserve the room and at its end to print, so both follow one
    // rule. It depends on firstPage_, which StartPage sets before asking.
    bool FooterPrints() const { return footer_ && footer_->Visible && (!firstPage_ || footer_->PrintOnFirstPage); }

    void EndPage()
    {
        if (FooterPrints()) {
            // The footer goes into the reserved strip at the bottom, however far down the data
            // came.
            y_ = current_->Height - page_->BottomMargin * PixelsPerMm - footer_->Height;
            ShowBand(*footer_);
        }
    }

    // Finishes the current page and starts the next. The header prints here whatever
    // PrintOnFirstPage says. ShowBand calls this and is called from it, but headers and footers
    // are not flowing bands and never ask for a page, so the recursion ends there.
    void NewPage()
    {
        EndPage();
        StartPage(false);
        if (header_)
            ShowBand(*header_);
        contentTop_ = y_;
    }

    // ---- bands

    void ShowBand(Band& band)
    {
        // The handler runs before Visible is read, so it can show or hide the band row by row.
        Event(band.OnBeforePrint, &band);
        if (!band.Visible)
            return;
        const bool flowing = band.Type() != BandType::PageHeader && band.Type() != BandType::PageFooter;
        // A band already first on its page does not break again, which would leave a page without
        // data before it.
        if (flowing && band.StartNewPage && y_ > contentTop_)
            NewPage();
        std::vector<View*> shown;
        // Hidden views get their event too, since the handler may show them. What it changes
        // reaches the copies made below.
        for (const auto& view : band.Objects) {
            Event(view->OnBeforePrint, view.get());
            if (view->Visible)
                shown.push_back(view.get());
        }
        // With bottom_ at 1000 and y_ at 950, a band 80 high would end at 1030 and moves to the
        // next page. A band too tall for a whole page is printed at contentTop_ and runs past the
        // bottom instead of breaking forever.
        if (flowing && !band.Stretched && y_ + band.Height > bottom_ && y_ > contentTop_)
            NewPage();
        // Made after the break, so the data is fetched on the page where it is printed.
        std::vector<std::unique_ptr<View>> copies = Copies(shown);
        double height = band.Height;
        // The height of a stretched band is known only once its copies hold their data, so its
        // page break is decided here.
        if (band.Stretched) {
            height = BandHeight(band, copies);
            if (flowing && y_ + height > bottom_ && y_ > contentTop_) {
                // Fetched again for the new page (its number).
                NewPage();
                copies = Copies(shown);
                height = BandHeight(band, copies);
            }
        }
        Place(band, std::move(copies), height);
    }

    // Makes the objects that go on the page: clones filled with the current data. The views they
    // come from stay unfilled for the next row.
    std::vector<std::unique_ptr<View>> Copies(const std::vector<View*>& views)
    {
        std::vector<std::unique_ptr<View>> copies;
        for (View* view : views) {
            std::unique_ptr<View> copy = CloneOf(*view);
            copy->GetData(r_);
            // After GetData, because the stretched height depends on the content fetched.
            copy->Height = copy->StretchedHeight();
            copies.push_back(std::move(copy));
        }
        return copies;
    }

    // The lowest edge of the copies, but no less than the designed height: a band 20 high with a
    // memo at Top 5 grown to 40 becomes 45.
    static double BandHeight(const Band& band, const std::vector<std::unique_ptr<View>>& copies)
    {
        double height = band.Height;
        for (const auto& copy : copies)
            height = std::max(height, copy->Top + copy->Height);
        return height;
    }

    // Turns positions within the band into positions on the page, gives the page ownership of the
    // copies and moves y_ below the band.
    void Place(const Band&, std::vector<std::unique_ptr<View>> copies, double height)
    {
        const double left = page_->LeftMargin * PixelsPerMm;
        for (auto& copy : copies) {
            copy->Left += left;
            copy->Top += y_;
            copy->PreparedOn = current_;
            current_->Objects.push_back(std::move(copy));
        }
        y_ += height;
    }

    // ---- data bands

    void RunMaster(Band& band, const std::vector<Band*>& details)
    {
        // Without a dataset the band repeats RowCount times, and its details run without a master
        // each time.
        DataSet* set = DataSetOf(band);
        if (!set) {
            for (int i = 0; i < band.RowCount; ++i) {
                ShowBand(band);
                for (Band* detail : details)
                    RunDetail(*detail, nullptr);
            }
            return;
        }
        OpenDataSet(*set, nullptr);
        for (MoveFirst(*set); !set->Eof(); MoveNext(*set)) {
            ShowBand(band);
            // The details run while the master stands on its row, because OpenDataSet reads the
            // linking values from there.
            for (Band* detail : details)
                RunDetail(*detail, set);
        }
    }

    void RunDetail(Band& band, DataSet* bandMaster)
    {
        DataSet* set = DataSetOf(band);
        if (!set) {
            for (int i = 0; i < band.RowCount; ++i)
                ShowBand(band);
            return;
        }
        // A master named by the dataset itself takes precedence over the one of the band above.
        DataSet* master = set->MasterName.isEmpty() ? bandMaster : r_.FindDataSet(set->MasterName);
        if (!set->MasterName.isEmpty() && !master)
            throw EReportError(QStringLiteral("%1: unknown master dataset \"%2\"").arg(set->EffectiveUserName(), set->MasterName));
        OpenDataSet(*set, master);
        for (MoveFirst(*set); !set->Eof(); MoveNext(*set))
            ShowBand(band);
    }

    DataSet* DataSetOf(const Band& band) const
    {
        // Only a master band falls back to the report's main dataset; a detail without a name
        // repeats by RowCount.
        const QString name = band.DataSetName.isEmpty() && band.Type() == BandType::MasterData ? r_.MainDataSetName
                                                                                               : band.DataSetName;
        if (name.isEmpty())
            return nullptr;
        DataSet* set = r_.FindDataSet(name);
        if (!set)
            throw EReportError(QStringLiteral("%1: unknown dataset \"%2\"").arg(band.Name, name));
        return set;
    }

    // Opens the dataset (again) for a run: query parameters from their expressions, a
    // detail restricted to its master's row.
    void OpenDataSet(DataSet& set, DataSet* master)
    {
        try {
            // A parameter with a blank expression keeps the value it has.
            if (auto* query = dynamic_cast<CustomQuery*>(&set))
                for (QueryParam& p : query->Params)
                    if (!p.Expression.trimmed().isEmpty())
                        p.Value = r_.Evaluate(p.Expression);
            std::vector<std::pair<QString, Variant>> values;
            if (master && !master->Eof()) {
                const auto links = set.MasterLinks();
                if (!links.empty()) {
                    for (const auto& [detail, field] : links)
                        values.emplace_back(detail, master->Value(field));
                } else if (dynamic_cast<CustomQuery*>(&set)) {
                    // A detail query takes the master's fields for parameters of their names.
                    for (int i = 0; i < master->FieldCount(); ++i)
                        values.emplace_back(master->FieldName(i), master->Value(master->FieldName(i)));
                }
            }
            // Comes before Open, so the dataset already has the master's values when it opens.
            // With a master the call is made even for an empty list.
            if (master || !values.empty())
                set.SetMasterValues(values);
            // A detail comes here for each master row but is opened only while inactive. Only
            // datasets opened here are closed by the destructor.
            if (!set.Active()) {
                set.Open();
                opened_.insert(&set);
            }
        } catch (const EReportError&) {
            throw;
        } catch (const Exception& e) {
            throw EReportError(QStringLiteral("Dataset \"%1\": %2").arg(set.EffectiveUserName(), e.Message()));
        }
    }

    // Judges the row the dataset stands on. A blank filter accepts every row; a null or empty
    // result rejects it.
    bool Accepted(DataSet& set)
    {
        if (set.Filter.trimmed().isEmpty())
            return true;
        const Variant v = r_.Evaluate(set.Filter);
        try {
            return v.IsNull() || v.IsEmpty() ? false : v.AsBoolean();
        } catch (const EVariantError& e) {
            throw EReportError(QStringLiteral("Filter of \"%1\": %2").arg(set.EffectiveUserName(), e.Message()));
        }
    }

    // Ends on an accepted row or at Eof, as MoveNext does. If the filter keeps rows 2 and 5 of 5,
    // MoveFirst stops at 2, the next move at 5 and the one after at Eof.
    void MoveFirst(DataSet& set)
    {
        Guarded(set, [&] { set.First(); });
        while (!set.Eof() && !Accepted(set))
            Guarded(set, [&] { set.Next(); });
    }

    void MoveNext(DataSet& set)
    {
        // Steps at least once before testing, otherwise the loop would stay on the row just
        // printed.
        do
            Guarded(set, [&] { set.Next(); });
        while (!set.Eof() && !Accepted(set));
    }

    // Runs one dataset step and puts the dataset's name on its error; an EReportError passes
    // unchanged, without a second prefix.
    template <class F>
    void Guarded(DataSet& set, F&& step)
    {
        try {
            step();
        } catch (const EReportError&) {
            throw;
        } catch (const Exception& e) {
            throw EReportError(QStringLiteral("Dataset \"%1\": %2").arg(set.EffectiveUserName(), e.Message()));
        }
    }

    // ---- script events

    void Event(const QString& routine, Component* sender)
    {
        // A blank name means no handler, while a name the script lacks stops the report.
        if (routine.trimmed().isEmpty())
            return;
        script::ScriptEngine& s = r_.Script();
        if (!s.IsCompiled() || !s.HasRoutine(routine))
            throw EReportError(QStringLiteral("Script procedure \"%1\" of %2 not found").arg(routine, sender->Name));
        std::vector<Variant> args{r_.ScriptObject(sender)};
        try {
            s.Call(routine, args);
        } catch (const EScriptError& e) {
            throw EReportError(QStringLiteral("Error in %1: %2").arg(routine, e.Message()));
        }
    }

    Report& r_;
    PreparedPages& out_;
    ReportPage* page_ = nullptr;
    PreparedPage* current_ = nullptr;
    // These four are null when the template page has no such band.
    Band* title_ = nullptr;
    Band* header_ = nullptr;
    Band* footer_ = nullptr;
    Band* summary_ = nullptr;
    bool firstPage_ = true;
    // Where the next band goes, in pixels from the top of the current page.
    double y_ = 0;
    double bottom_ = 0;
    double contentTop_ = 0;
    std::set<DataSet*> opened_;
};

// One match in the script or in a memo, in upper or lower case, is enough to make PrepareReport
// count the pages in a pass of their own.
bool Report::UsesTotalPages() const
{
    if (ScriptText.contains(QLatin1String("TotalPages#"), Qt::CaseInsensitive))
        return true;
    for (const auto& page : Pages)
        for (const auto& band : page->Bands)
            for (const auto& view : band->Objects)
                if (auto* memo = dynamic_cast<const MemoView*>(view.get()))
                    if (memo->Text.contains(QLatin1String("TotalPages#"), Qt::CaseInsensitive))
                        return true;
    return false;
}

// False means a template without pages; errors of the run go on to the caller. The previous result
// is dropped in either case.
bool Report::PrepareReport()
{
    prepared_.Clear();
    if (Pages.empty())
        return false;
    // The run works on copies of the template's pages (the script may change them); the
    // template's own objects stay as they are, for callers that hold them.
    struct Busy {
        Report& R;
        std::vector<std::unique_ptr<ReportPage>> Design;
        explicit Busy(Report& r) : R(r), Design(std::move(r.Pages))
        {
            ++R.busy_;
            Copy();
        }
        void Copy()
        {
            R.Pages.clear();
            for (const auto& page : Design)
                R.Pages.push_back(CloneOf(*page));
        }
        // Runs after success and error alike: the script is dropped while the copies still exist,
        // then the template's own pages take their place again.
        ~Busy()
        {
            --R.busy_;
            R.script_.reset();
            R.Pages = std::move(Design);
            R.pageNumber_ = 0;
        }
    } busy(*this);
    if (OnBeginDoc)
        OnBeginDoc();
    if (OnProgressStart)
        OnProgressStart(ProgressType::Preparing);
    // Stays 0 during the counting pass and in a report that needs none. If that pass makes 3
    // pages, the final one sees 3.
    totalPages_ = 0;
    if (DoublePass || UsesTotalPages()) {
        finalPass_ = false;
        PreparedPages first;
        pageNumber_ = 0;
        // The temporary ends with this statement and closes the datasets it opened, before the
        // second pass starts.
        ReportRun(*this, first).Run();
        totalPages_ = first.Count();
        busy.Copy(); // the template as it was, for the second pass

    }
    finalPass_ = true;
    pageNumber_ = 0;
    // A failed run leaves no partial result behind.
    try {
        ReportRun(*this, prepared_).Run();
    } catch (...) {
        prepared_.Clear();
        throw;
    }
    if (OnProgressStop)
        OnProgressStop(ProgressType::Preparing);
    return true;
}

} // namespace platform::report
