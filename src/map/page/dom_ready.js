// The page waits for its document with $(document).ready(fn): this is the
// one piece of jQuery it uses, so it gets just that.
(function () {
    'use strict';
    if (window.$)
        return;
    window.$ = function () {
        return {
            ready: function (fn) {
                if (document.readyState === 'loading')
                    document.addEventListener('DOMContentLoaded', fn);
                else
                    fn();
            }
        };
    };
})();
