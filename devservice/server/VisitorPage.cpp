/*
 * Builds the single HTML document in which a person browses one demo site and chats with its
 * operators, and the Content-Security-Policy that goes with it. VisitorPageHtml turns the theme's
 * pages into links and sections, and Filled puts them into the named places of the template. In
 * the browser, the script gets a token from the arrive action, sends it with later calls and asks
 * for the chat again one second after each refresh ends. Both public page functions must be given
 * the same nonce, or the browser applies neither the script nor the style. Nothing here keeps
 * state between calls.
 */
#include "VisitorPage.h"

#include <map>

namespace devservice {
namespace {

// @NONCE@, @SITE_ID@, @DOMAIN@, @NAV@ and @PAGES@ are filled in; everything the operator
// writes reaches the document through textContent only.
constexpr std::string_view Template = R"html(<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>@DOMAIN@</title>
<style nonce="@NONCE@">
[hidden] { display: none !important; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.5 Arial, Helvetica, sans-serif; color: #2b2d3a; background: #f4f6f9; }
.site-header { display: flex; flex-wrap: wrap; align-items: center; gap: 8px 24px;
  padding: 14px 32px; background: #ffffff; border-bottom: 1px solid #dde1e8; }
.logo { font-weight: bold; font-size: 18px; color: #4491c2; }
nav a { color: #545769; text-decoration: none; margin-right: 16px; }
nav a.current { color: #2b2d3a; font-weight: bold; }
main { max-width: 760px; margin: 32px auto; padding: 0 32px; }
.page h1 { font-size: 26px; margin: 0 0 12px; }
.note { max-width: 760px; margin: 0 auto; padding: 0 32px 120px; color: #8a8ea0; font-size: 13px; }
#chat-open { position: fixed; right: 24px; bottom: 24px; padding: 12px 20px; border: 0;
  border-radius: 24px; background: #3dc76f; color: #ffffff; font: bold 15px Arial, sans-serif;
  cursor: pointer; box-shadow: 0 4px 14px rgba(0, 0, 0, 0.2); }
#chat-open.unread { background: #eb6f2d; }
#chat { position: fixed; right: 24px; bottom: 24px; width: 340px; height: 480px; display: flex;
  flex-direction: column; background: #ffffff; border-radius: 10px; overflow: hidden;
  box-shadow: 0 6px 24px rgba(0, 0, 0, 0.25); }
.chat-head { display: flex; align-items: center; gap: 10px; padding: 10px 12px;
  background: #3dc76f; color: #ffffff; }
.chat-head > div { flex: 1; min-width: 0; }
#op-picture { width: 36px; height: 36px; border-radius: 50%; object-fit: cover; }
#chat-title { font-weight: bold; }
#chat-status { font-size: 12px; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
#chat-close { border: 0; background: transparent; color: #ffffff; font-size: 22px; cursor: pointer; }
#messages { flex: 1; overflow-y: auto; padding: 12px; background: #fafbfc; }
.message { max-width: 85%; margin: 0 0 8px; padding: 6px 10px; border-radius: 10px; }
.message.mine { margin-left: auto; background: #ededed; }
.message.theirs { margin-right: auto; background: #3dc76f; color: #ffffff; }
.message .text { white-space: pre-wrap; overflow-wrap: anywhere; }
.message .time { font-size: 11px; opacity: 0.7; text-align: right; }
#op-typing { min-height: 18px; padding: 0 12px; font-size: 12px; color: #8a8ea0; }
#chat-error { padding: 0 12px; font-size: 12px; color: #d9412b; }
#chat-form { display: flex; gap: 6px; padding: 8px; border-top: 1px solid #dde1e8; }
#chat-input { flex: 1; resize: none; padding: 6px; font: 14px Arial, sans-serif;
  border: 1px solid #c9ced8; border-radius: 6px; }
#chat-send { border: 0; border-radius: 6px; padding: 0 12px; background: #4491c2; color: #ffffff;
  cursor: pointer; }
#chat-send:disabled { background: #a9bfd0; }
</style>
</head>
<body data-site="@SITE_ID@">
<header class="site-header">
<div class="logo">@DOMAIN@</div>
<nav id="nav" data-domain="@DOMAIN@">@NAV@</nav>
</header>
<main id="pages">@PAGES@</main>
<p class="note">Демонстрационная страница службы Ульмора: здесь вы — посетитель сайта @DOMAIN@,
и операторы видят вас в консоли.</p>
<button id="chat-open" type="button">Онлайн-консультант</button>
<section id="chat" hidden aria-label="Чат с оператором">
<div class="chat-head">
<img id="op-picture" alt="" hidden>
<div><div id="chat-title">Онлайн-консультант</div><div id="chat-status"></div></div>
<button id="chat-close" type="button" aria-label="Свернуть">×</button>
</div>
<div id="messages" aria-live="polite"></div>
<div id="op-typing"></div>
<div id="chat-error" role="alert"></div>
<form id="chat-form">
<textarea id="chat-input" rows="2" maxlength="2000" placeholder="Введите сообщение..."></textarea>
<button id="chat-send" type="submit">Отправить</button>
</form>
</section>
<script nonce="@NONCE@">
'use strict';
(() => {
  const site = Number(document.body.dataset.site);
  const storageKey = 'ulmora-widget-token-' + site;
  const $ = (id) => document.getElementById(id);
  const chatBox = $('chat'), openButton = $('chat-open'), messagesBox = $('messages');
  const input = $('chat-input'), sendButton = $('chat-send');
  const paths = Array.from(document.querySelectorAll('.page'), (page) => page.dataset.path);

  class Gone extends Error {}

  // The token the service handed out stands for this visitor; it lives only in this tab.
  let token = null;
  try { token = sessionStorage.getItem(storageKey); } catch (e) { token = null; }
  function remember(value) {
    token = value;
    try { sessionStorage.setItem(storageKey, value); } catch (e) { /* kept in memory only */ }
  }
  function forget() {
    token = null;
    try { sessionStorage.removeItem(storageKey); } catch (e) { /* nothing kept */ }
  }

  async function call(action, body) {
    const headers = { 'Content-Type': 'application/json' };
    if (token) headers['X-Widget-Token'] = token;
    const response = await fetch('/widget/api/' + action, {
      method: 'POST', headers, body: JSON.stringify(body || {}), cache: 'no-store'
    });
    if (response.status === 401 || response.status === 410) {
      forget();
      throw new Gone('the service no longer knows this visitor');
    }
    if (!response.ok) throw new Error('status ' + response.status);
    return response.json();
  }

  let arriving = null;
  function ensureVisitor() {
    if (token) return Promise.resolve();
    if (!arriving) {
      arriving = call('arrive', { site, page: currentPath(), referrer: document.referrer })
        .then((reply) => remember(reply.token))
        .finally(() => { arriving = null; });
    }
    return arriving;
  }

  // An action of this visitor; a visitor the service forgot arrives again once.
  async function act(action, body) {
    await ensureVisitor();
    try {
      return await call(action, body);
    } catch (error) {
      if (!(error instanceof Gone)) throw error;
      await ensureVisitor();
      return call(action, body);
    }
  }

  function currentPath() {
    const path = decodeURIComponent(location.hash.slice(1));
    return paths.includes(path) ? path : paths[0];
  }

  function showPage(report) {
    const path = currentPath();
    for (const page of document.querySelectorAll('.page')) page.hidden = page.dataset.path !== path;
    for (const link of document.querySelectorAll('#nav a'))
      link.classList.toggle('current', link.dataset.path === path);
    const page = document.querySelector('.page:not([hidden]) h1');
    document.title = (page ? page.textContent + ' — ' : '') + $('nav').dataset.domain;
    if (report) act('browse', { page: path }).catch(() => {});
  }

  function setError(text) { $('chat-error').textContent = text; }

  function localTime(serviceTime) {
    const time = new Date(serviceTime.replace(' ', 'T') + 'Z');
    return isNaN(time) ? serviceTime
                       : time.toLocaleTimeString('ru-RU', { hour: '2-digit', minute: '2-digit' });
  }

  function messageElement(message) {
    const item = document.createElement('div');
    item.className = 'message ' + (message.toop === '1' ? 'mine' : 'theirs');
    const text = document.createElement('div');
    text.className = 'text';
    text.textContent = message.msg;
    const time = document.createElement('div');
    time.className = 'time';
    time.textContent = localTime(message.dtime);
    item.append(text, time);
    return item;
  }

  let shown = '';
  let shownFromOperator = 0;
  let hasMessages = false;

  function render(chat) {
    const key = JSON.stringify(chat.messages);
    if (key !== shown) {
      const atEnd = messagesBox.scrollTop + messagesBox.clientHeight >= messagesBox.scrollHeight - 24;
      messagesBox.replaceChildren(...chat.messages.map(messageElement));
      if (atEnd) messagesBox.scrollTop = messagesBox.scrollHeight;
      const fromOperator = chat.messages.filter((message) => message.toop !== '1').length;
      if (fromOperator > shownFromOperator && chatBox.hidden) {
        openButton.classList.add('unread');
        openButton.textContent = 'Новое сообщение от оператора';
      }
      shown = key;
      shownFromOperator = fromOperator;
    }
    hasMessages = chat.messages.length > 0;
    $('op-typing').textContent = chat.operatortyping ? 'Оператор печатает...' : '';
    $('chat-status').textContent = chat.operator ? 'Вас консультирует ' + chat.operator
      : hasMessages ? 'Ожидайте ответа оператора...' : 'Напишите нам, и оператор ответит.';
    const picture = $('op-picture');
    if (chat.operatorpicture) {
      const source = '/img/' + encodeURIComponent(chat.operatorpicture);
      if (picture.getAttribute('src') !== source) picture.src = source;
      picture.hidden = false;
    } else {
      picture.hidden = true;
    }
  }

  async function refresh() {
    try {
      render(await act('chat'));
      if ($('chat-error').dataset.offline) {
        delete $('chat-error').dataset.offline;
        setError('');
      }
    } catch (error) {
      $('chat-error').dataset.offline = '1';
      setError('Нет связи с сервером. Пробуем снова...');
    }
  }

  async function pollForever() {
    await refresh();
    setTimeout(pollForever, 1000);
  }

  // The typing signal: on with the first change, off after three seconds without one.
  let typingSent = false;
  let typingTimer = 0;
  function typingEnded() {
    clearTimeout(typingTimer);
    typingSent = false;
  }
  input.addEventListener('input', () => {
    if (!typingSent && input.value !== '') {
      typingSent = true;
      act('typing', { typing: true }).catch(() => { typingSent = false; });
    }
    clearTimeout(typingTimer);
    typingTimer = setTimeout(() => {
      if (!typingSent) return;
      typingSent = false;
      act('typing', { typing: false }).catch(() => {});
    }, 3000);
  });

  let sending = false;
  $('chat-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const text = input.value;
    if (sending || text.trim() === '') return;
    sending = true;
    sendButton.disabled = true;
    typingEnded(); // the message itself ends the typing
    try {
      const reply = await act(hasMessages ? 'message' : 'request', { text });
      if (reply.done) {
        input.value = '';
        setError('');
        await refresh();
      } else {
        setError('Сообщение не доставлено.');
      }
    } catch (error) {
      setError('Не удалось отправить сообщение. Попробуйте ещё раз.');
    } finally {
      sending = false;
      sendButton.disabled = false;
      input.focus();
    }
  });
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      $('chat-form').requestSubmit();
    }
  });

  openButton.addEventListener('click', () => {
    chatBox.hidden = false;
    openButton.hidden = true;
    openButton.classList.remove('unread');
    openButton.textContent = 'Онлайн-консультант';
    messagesBox.scrollTop = messagesBox.scrollHeight;
    input.focus();
  });
  $('chat-close').addEventListener('click', () => {
    chatBox.hidden = true;
    openButton.hidden = false;
  });

  window.addEventListener('hashchange', () => showPage(true));
  showPage(false);
  pollForever();
})();
</script>
</body>
</html>
)html";

// Fills every @NAME@ of the template in one pass, so no filled-in text is read as a name.
std::string Filled(std::string_view text, const std::map<std::string_view, std::string>& values) {
    // Walks the template from one '@' pair to the next, copying plain text and swapping known
    // names for their values. A pair whose name is not in the map stays in the output as written,
    // so a misspelled name shows up in the page instead of failing. Values go in exactly as given:
    // whoever builds the map has to escape them first.
    std::string out;
    // Only a guess at the final size, to save reallocations while the pages are added; a longer
    // result still grows the string.
    out.reserve(text.size() * 2);
    // Everything before this position has already been handled. It moves only through the
    // template, never through the output.
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('@', at);
        // With no opening '@' the search must not run: npos + 1 wraps to 0, and the search would
        // start over and find an '@' that was already passed.
        const size_t close = open == std::string_view::npos ? open : text.find('@', open + 1);
        // Fewer than two '@' are left, so no name can follow and the rest is plain text. This also
        // covers a template without any '@', which is copied whole.
        if (close == std::string_view::npos) {
            out += text.substr(at);
            break;
        }
        // The name is what stands between the two signs, without them. Two adjacent signs give an
        // empty name, which the map built below does not hold, so they are kept as text.
        const auto value = values.find(text.substr(open + 1, close - open - 1));
        if (value == values.end()) {
            // The second '@' is left for the next round. In "a@b@NAV@" the first pair encloses
            // "b", which is unknown: "a@b" is copied and the position moves to 3, where the next
            // round finds "NAV". Since close lies beyond the current position, each round moves
            // forward and the loop ends.
            out += text.substr(at, close - at); // a lone '@': the next one may open a name
            at = close;
            continue;
        }
        // Copies the text before the opening '@'; the two signs and the name itself are dropped.
        out += text.substr(at, open - at);
        out += value->second;
        // Continues behind the closing '@', so that sign cannot also open the next name. After a
        // name at the very end this equals the size of the text, and the loop stops.
        at = close + 1;
    }
    return out;
}

} // namespace

// Works through the source once and writes to a separate string, so the '&' of a replacement is
// not escaped again: a<b becomes a&lt;b. Calling it twice on the same text does escape twice, and
// the reader would then see the entity instead of the character, so escape just once, where the
// text enters the markup.
std::string HtmlEscaped(std::string_view text) {
    std::string escaped;
    // The result is at least as long as the source, as a character is either kept or replaced by
    // something longer.
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        // Needed even where no tag is involved: without it, a text that spells out an entity would
        // be shown as the character the entity stands for.
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        // The two quote characters matter inside attribute values, where a bare one could end the
        // value early. The markup here uses double quotes; replacing both kinds lets the result
        // stand in either.
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        // Bytes of multibyte UTF-8 characters come through here unchanged, Cyrillic among them:
        // they are all 0x80 or above and cannot equal one of the ASCII characters handled above.
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Each page of the theme becomes a link and a section that carry the same path, which is how the
// script pairs them. The theme needs at least one page, because the script falls back to the first
// path when the address names none it knows. The nonce is inserted without escaping, so it must
// hold only characters that may stand in a quoted attribute, as the hex digits from
// VisitorWidget::Page do.
std::string VisitorPageHtml(const DemoSite& site, const SiteTheme& theme, std::string_view nonce) {
    std::string nav;
    std::string pages;
    for (size_t i = 0; i < theme.pages.size(); ++i) {
        const SitePage& page = theme.pages[i];
        // Escaped once for all the attributes below. The browser undoes the escaping when it reads
        // them, so the script sees the original path and sends that to the service, where it is
        // compared with the path of the theme's page.
        const std::string path = HtmlEscaped(page.path);
        // The path goes behind a '#', as in #/catalog/, so a click changes only the fragment: the
        // document stays loaded, the chat keeps its state, and the hashchange listener switches
        // the page and reports it.
        nav += "<a href=\"#" + path + "\" data-path=\"" + path + "\">" + HtmlEscaped(page.title) +
               "</a>";
        // Only the first section starts visible, so the home page shows even before the script has
        // run; the script then picks the section by the fragment. The heading is also read by the
        // script, which puts the text of the visible one into the document's title.
        pages += "<section class=\"page\" data-path=\"" + path + "\"" + (i == 0 ? "" : " hidden") +
                 "><h1>" + HtmlEscaped(page.title) + "</h1><p>" + HtmlEscaped(page.text) +
                 "</p></section>\n";
    }
    // The links and sections are markup already, with their texts escaped above, and must not be
    // escaped again. The domain is escaped here because it lands both in text and in a quoted
    // attribute. The site id is written as decimal digits, which the script turns back into a
    // number for the arrive call.
    return Filled(Template, {{"NONCE", std::string(nonce)},
                             {"SITE_ID", std::to_string(site.id)},
                             {"DOMAIN", HtmlEscaped(site.site)},
                             {"NAV", nav},
                             {"PAGES", pages}});
}

// The value of the Content-Security-Policy header. It has to be sent with the page made from the
// same nonce; a header with another one leaves the page unstyled and without its chat.
std::string VisitorPagePolicy(std::string_view nonce) {
    // A string of its own, because a literal and a string_view cannot be joined with +.
    const std::string n(nonce);
    // Script and style are allowed by nonce alone, so handlers and styles written as attributes in
    // the template would be ignored; that is why the script attaches its listeners itself. The
    // 'self' entries cover its calls to /widget/api/ and the operator's picture under /img/.
    // Forbidding form targets does not stop the chat form, whose submit handler cancels the normal
    // submission and sends the text with fetch. Loading anything from another host would need a
    // change here.
    return "default-src 'self'; script-src 'nonce-" + n + "'; style-src 'nonce-" + n +
           "'; img-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none'; "
           "form-action 'none'; frame-ancestors 'none'";
}

} // namespace devservice
