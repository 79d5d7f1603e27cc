/*
 * Writes a self-playing web page front to back in one pass, holding in memory only the last
 * written cells and cursor line, so nothing already sent is revisited. The calls must come in
 * order: frame() for each frame as the stream runs, then finish() once. The first frame() sends
 * the head, which leaves a text block open for the frame items; finish() closes that block. Every
 * row drawn passes through used_, which gathers the styles met on the way, so the colour rules can
 * only follow the last row. The player script goes last, since it looks up the frames and the
 * screen as soon as it runs.
 */
#include "host/condrv/stream/stream_page.h"

#include <algorithm>
#include <cstring>

#include "host/text/printable.h"

namespace host {

namespace {

// The player. It reads the frames, shows frame 0 and plays from there; with
// reduced motion asked for it leaves the final screen and waits for Play;
// opened at #t=SECONDS it shows that moment and waits. It
// draws nothing itself: each frame's rows are put in place as condrv wrote
// them. Frame i is shown from F[i].k/30 seconds of the stream's time until
// the next; the time runs at the chosen speed from the moment of Play.
constexpr const char* player_script = R"JS(<script>(function(){
var screen=document.getElementById("screen"),pre=screen.querySelector("pre"),cur=document.getElementById("cursor");
var lines=document.getElementById("frames").textContent.split("\n"),F=[],f=null,i,j;
for(i=0;i<lines.length;i++){var l=lines[i],c=l.charAt(0);if(!l)continue;
if(c=="@"){f={k:+l.slice(1),r:[],s:null,c:null};F.push(f);}
else if(!f)continue;
else if(c=="s")f.s=l.slice(2).split(" ").map(Number);
else if(c=="c")f.c=l.length>1?l.slice(2).split(" "):[];
else{j=l.indexOf(" ");f.r.push([+l.slice(0,j),l.slice(j+1)]);}}
if(!F.length)return;
var last=F.length-1,E=F[last].k/30,rows=Array.prototype.slice.call(pre.children),html=[],at=-1;
function row(n){while(rows.length<=n){var e=document.createElement("span");pre.appendChild(document.createTextNode("\n"));pre.appendChild(e);rows.push(e);}return rows[n];}
function show(i){if(i==at)return;var from=i>at?at+1:0,set={},s=null,c=null,n,g;
for(var k=from;k<=i;k++){g=F[k];for(n=0;n<g.r.length;n++)set[g.r[n][0]]=g.r[n][1];if(g.s)s=g.s;if(g.c)c=g.c;}
if(from==0)for(n=0;n<rows.length;n++)if(!(n in set))set[n]="";
for(n in set){if(html[n]!==set[n]){row(+n).innerHTML=set[n];html[n]=set[n];}}
if(s){screen.style.width=s[0]*FONT_W+"px";screen.style.height=s[1]*FONT_H+"px";}
if(cur&&c){if(c.length){cur.style.left=c[0]+"px";cur.style.top=c[1]+"px";cur.style.background=c[2];cur.style.display="";}else cur.style.display="none";}
at=i;}
function index(t){var lo=0,hi=last,k=Math.floor(t*30+1e-6);while(lo<hi){var m=(lo+hi+1)>>1;if(F[m].k<=k)lo=m;else hi=m-1;}return lo;}
var speed=1,playing=false,pos=0,wall=0,timer=0;
function now(){return playing?Math.min(E,pos+(performance.now()-wall)/1000*speed):pos;}
var bar=document.createElement("div");bar.id="controls";
bar.innerHTML='<button type=button>Pause</button><select title="speed"></select><input type=range min=0 step=1 title="time"><output></output>';
var button=bar.children[0],choice=bar.children[1],seek=bar.children[2],clock=bar.children[3];
[0.25,0.5,1,2,4,8,16,64].forEach(function(v){var o=document.createElement("option");o.value=v;o.textContent=v+"\u00d7";o.selected=v==1;choice.appendChild(o);});
seek.max=F[last].k;screen.parentNode.insertBefore(bar,screen.nextSibling);
function mmss(t){var s=Math.floor(t);return Math.floor(s/60)+":"+("0"+s%60).slice(-2);}
function ui(){var t=now();button.textContent=playing?"Pause":"Play";seek.value=Math.floor(t*30+1e-6);clock.textContent=mmss(t)+" / "+mmss(E);}
function tick(){timer=0;var t=now();if(t>=E){pos=E;playing=false;show(last);ui();return;}
var i=index(t);show(i);ui();timer=setTimeout(tick,Math.max(0,(F[i+1].k/30-t)/speed*1000));}
function play(){if(playing)return;if(pos>=E)pos=0;wall=performance.now();playing=true;tick();}
function pause(){if(!playing)return;pos=now();playing=false;clearTimeout(timer);timer=0;ui();}
function go(t){var was=playing;pause();pos=Math.max(0,Math.min(E,t));show(index(pos));ui();if(was&&pos<E)play();}
button.onclick=function(){playing?pause():play();};
choice.onchange=function(){if(playing){pos=now();wall=performance.now();}speed=+choice.value;if(playing){clearTimeout(timer);tick();}};
seek.oninput=function(){go(+seek.value/30);};
document.addEventListener("keydown",function(e){if(e.key==" "&&e.target.tagName!="BUTTON"){e.preventDefault();playing?pause():play();}});
var link=/^#t=([0-9]+(\.[0-9]*)?)$/.exec(location.hash);
if(link)go(+link[1]);else if(matchMedia("(prefers-reduced-motion: reduce)").matches){at=last;pos=E;ui();}else{show(0);play();}
})()</script>)JS";

// The search resumes after the inserted text, so a replacement that contains the sought word is
// not expanded again. The sought word must not be empty.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

}  // namespace

// The stream and the font are held by reference and must outlive the page; the options are copied.
StreamPage::StreamPage(std::ostream& out, const PsfFont& font, const HtmlOptions& options)
    : out_(out), font_(font), options_(options), cell_(html_cell(font, options.look)) {}

// Called from frame() once cols_ and rows_ hold the first frame's size, because the style sheet is
// built for it. The block opened at the end has type text/plain, so the browser neither runs it
// nor parses the row HTML inside; the player reads it as text.
void StreamPage::head() {
    std::string css = html_screen_css(font_, cols_, rows_, options_.look);
    // The hide class works through visibility while the player shows and hides the cursor through
    // display, so neither undoes the other.
    if (options_.look.cursor)
        css += "#cursor{position:absolute;width:" + std::to_string(cell_.width) + "px;height:" +
               std::to_string(2 * cell_.scale) +
               "px;pointer-events:none;user-select:none}\n#screen.hide #cursor{visibility:hidden}\n";
    css += "#controls{display:flex;gap:8px;align-items:center;padding:8px;font:14px sans-serif;color:#ccc}\n"
           "#controls input{flex:1}\n";
    out_ << html_head(printable(options_.title), css) << "<body><script type=\"text/plain\" id=frames>\n";
}

// An empty colour in the result means there is no cursor to draw. Fonts under three lines high
// also end there, as the height less 3 below would drop under zero.
StreamPage::CursorSpot StreamPage::cursor_spot(const pc::Machine& m) const {
    const uint8_t page = m.active_page();
    platform::CursorPosition at = m.cursor(page);
    CursorSpot spot;
    if (at.row >= m.display_rows() || at.col >= m.columns() || font_.height < 3) return spot;
    // With a cell of 8 by 16 pixels, a font 16 high and scale 1, column 10 of row 2 gives x = 80
    // and y = 32 + 13 = 45.
    spot.x = at.col * cell_.width;
    spot.y = at.row * cell_.height + (font_.height - 3) * cell_.scale;  // two scan lines near the bottom, as in the picture
    spot.colour = html_cell_colour(m.cell(page, at.row, at.col), options_.look);
    return spot;
}

// The cursor's item: where it is and its colour, or "c" alone when it is off the screen.
std::string StreamPage::CursorSpot::item() const {
    if (colour.empty()) return "c\n";
    return "c " + std::to_string(x) + " " + std::to_string(y) + " " + colour + "\n";
}

// Rows are compared by the cells in f.screen but drawn from f.machine, so both must stand at the
// same moment of the stream.
bool StreamPage::frame(const TimedFrame& f) {
    const ScreenFrame& s = f.screen;
    const pc::Machine& m = f.machine;
    const uint8_t page = m.active_page();
    std::string items;
    // The stored size starts at 0 by 0, so the first frame counts as a resize and sends its size
    // and all its rows.
    const bool resized = s.cols != cols_ || s.rows != rows_;
    if (resized) {
        cols_ = s.cols;
        rows_ = s.rows;
        shown_.assign(size_t{cols_} * rows_ * 2, 0);
        items += "s " + std::to_string(cols_) + " " + std::to_string(rows_) + "\n";
    }
    // The items are still held in a string here, so the head reaches the output ahead of them.
    if (!started_) {
        started_ = true;
        head();
    }
    const size_t row_bytes = size_t{cols_} * 2;
    for (unsigned r = 0; r < rows_; ++r) {
        const size_t at = r * row_bytes;
        // The frame may hold fewer cells than the screen. With 80 columns (160 bytes a row) and
        // 400 bytes of cells, row 2 starts at 320 and has 80, and row 3 has 0. Such a short row is
        // never skipped as unchanged.
        const size_t have = s.cells.size() > at ? std::min(row_bytes, s.cells.size() - at) : 0;
        if (!resized && have == row_bytes && std::memcmp(shown_.data() + at, s.cells.data() + at, row_bytes) == 0)
            continue;
        std::copy_n(s.cells.data() + at, have, shown_.begin() + static_cast<long>(at));
        items += std::to_string(r) + " " + html_row(ShownCells{m, page}, r, options_.look.blink, used_) + "\n";
    }
    if (options_.look.cursor) {
        std::string c = cursor_spot(m).item();
        // The line is remembered as it is added, so a cursor that stays put in the same colour
        // costs nothing in later frames.
        if (c != cursor_) items += cursor_ = c;
    }
    // A frame that changed nothing leaves no mark at all. If only frames 0, 1 and 5 were written,
    // the player at 0.1 seconds looks for frame 3 and stays on 1, the last one not after it.
    if (!items.empty()) out_ << "@" << f.index << "\n" << items;
    return static_cast<bool>(out_);
}

// The size is read from the machine given, not from the last frame.
bool StreamPage::finish(const pc::Machine& m) {
    const uint8_t page = m.active_page();
    const unsigned rows = m.display_rows(), cols = m.columns();
    std::string body = "</script>\n<div id=screen><pre>\n";
    for (unsigned r = 0; r < rows; ++r) {
        // The newline goes between rows only, matching how the player adds a row that is missing.
        if (r) body += '\n';
        body += "<span>" + html_row(ShownCells{m, page}, r, options_.look.blink, used_) + "</span>";
    }
    body += "</pre>";
    if (options_.look.cursor) {
        CursorSpot c = cursor_spot(m);
        std::string style = c.colour.empty() ? "display:none"
                                             : "left:" + std::to_string(c.x) + "px;top:" + std::to_string(c.y) +
                                                   "px;background:" + c.colour;
        body += "<div id=cursor style=\"" + style + "\"></div>";
    }
    // These rules wait until the final rows are drawn, since those may still add styles to used_.
    body += "</div>\n<style>\n#screen{width:" + std::to_string(cols * cell_.width) + "px;height:" +
            std::to_string(rows * cell_.height) + "px}\n" + html_colour_css(used_, options_.look) + "</style>\n";
    if (options_.look.cursor || std::find(used_.begin() + 256, used_.end(), true) != used_.end())
        body += html_blink_script();
    std::string script = player_script;
    // The player multiplies these by the columns and rows of a size item: a cell 8 wide makes 80
    // columns 640 pixels.
    replace_all(script, "FONT_W", std::to_string(cell_.width));
    replace_all(script, "FONT_H", std::to_string(cell_.height));
    body += script;
    body += "</body></html>\n";
    out_ << body;
    return static_cast<bool>(out_);
}

}  // namespace host
